#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/text.h"
#include "json/json.h"
#include "json/value_internal.h"

namespace zerin::json {
namespace {

// 0: copy as is; 1: escape; 2: start of a multi-byte sequence, looked at closely.
constexpr auto kClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}();

void escapeAscii(unsigned char c, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
  }
}

void appendNewline(size_t depth, std::string& out) {
  out += '\n';
  out.append(depth * 2, ' ');
}

// Containers are written with an explicit stack so that nesting depth costs heap, not stack.
struct Frame {
  const Value* v;
  size_t next;  // index of the next element or member
  size_t size;
};

void writeScalar(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::kNull:
      out += "null";
      break;
    case Kind::kBool:
      out += v.boolValue() ? "true" : "false";
      break;
    case Kind::kNumber:
      out += v.numberText();
      break;
    case Kind::kString:
      writeString(v.stringValue(), out);
      break;
    default:
      break;
  }
}

bool isContainer(const Value& v) { return v.isArray() || v.isObject(); }

}  // namespace

void writeString(std::string_view s, std::string& out) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint8_t cls = kClass[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 1) {
      out.append(s.data() + run, i - run);
      escapeAscii(c, out);
      run = ++i;
      continue;
    }
    size_t len;
    char32_t r = decodeRune(s, i, len);
    if ((r == 0xfffd && len == 1) || r == 0x2028 || r == 0x2029) {
      out.append(s.data() + run, i - run);
      out += r == 0x2028 ? "\\u2028" : r == 0x2029 ? "\\u2029" : "\\ufffd";
      run = i + len;
    }
    i += len;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void write(const Value& root, Style style, std::string& out) {
  detail::writeAt(root, style, 0, out);
}

void detail::writeAt(const Value& root, Style style, size_t depth, std::string& out) {
  if (!isContainer(root)) {
    writeScalar(root, out);
    return;
  }
  bool indent = style == Style::kIndented;
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    if (v.size() == 0) {
      out += v.isArray() ? "[]" : "{}";
      return;
    }
    out += v.isArray() ? '[' : '{';
    stack.push_back(Frame{&v, 0, v.size()});
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value& v = *f.v;
    if (f.next == f.size) {
      if (indent) appendNewline(depth + stack.size() - 1, out);
      out += v.isArray() ? ']' : '}';
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out += ',';
    if (indent) appendNewline(depth + stack.size(), out);
    const Value* child;
    if (v.isArray()) {
      child = &v.elements()[f.next];
    } else {
      const Member& m = v.members()[f.next];
      writeString(m.name(), out);
      out += indent ? ": " : ":";
      child = &m.value;
    }
    ++f.next;  // before open(), which may reallocate the stack
    if (isContainer(*child)) {
      open(*child);
    } else {
      writeScalar(*child, out);
    }
  }
}

std::string write(const Value& v, Style style) {
  std::string out;
  write(v, style, out);
  return out;
}

std::string formatDouble(double d) {
  if (!std::isfinite(d)) return "null";
  char buf[64];
  double a = std::fabs(d);
  // Plain decimals in the everyday range, exponent form outside it.
  auto fmt = (a == 0 || (a >= 1e-6 && a < 1e21)) ? std::chars_format::fixed
                                                 : std::chars_format::scientific;
  auto res = std::to_chars(buf, buf + sizeof buf, d, fmt);
  std::string s(buf, res.ptr);
  if (fmt == std::chars_format::scientific) {
    // "1e-07" -> "1e-7", the usual short exponent.
    size_t e = s.find('e');
    if (e != std::string::npos && e + 3 < s.size() + 1 && s[e + 2] == '0' && s.size() > e + 3) {
      s.erase(e + 2, 1);
    }
  }
  return s;
}

}  // namespace zerin::json
