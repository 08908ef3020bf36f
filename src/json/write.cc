#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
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

// Appends to a string through a raw cursor: room is made once per token (or once per stretch of
// a string), not once per byte, and grows geometrically without filling the new space first.
class Out {
 public:
  explicit Out(std::string& s, LargeBufferAdvice advice = {})
      : s_(s), used_(s.size()), advice_(advice) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() {
    s_.resize(used_);
    // A short text may have been given room for the worst case of its escapes; it does not keep
    // it. A long one keeps its spare room rather than being copied again.
    if (used_ < kShortText && s_.capacity() > 2 * used_ + 64) s_.shrink_to_fit();
  }

  // At least n writable bytes at the cursor; commit them with advance().
  char* room(size_t n) {
    if (s_.size() - used_ < n) grow(n);
    return s_.data() + used_;
  }
  void advance(size_t n) { used_ += n; }
  void put(char c) { *room(1) = c, ++used_; }
  void put(std::string_view t) {
    std::memcpy(room(t.size()), t.data(), t.size());
    used_ += t.size();
  }
  void newline(size_t depth) {
    char* p = room(1 + depth * 2);
    *p = '\n';
    std::memset(p + 1, ' ', depth * 2);
    used_ += 1 + depth * 2;
  }

 private:
  void grow(size_t n) {
    size_t want = std::max({s_.size() * 2, used_ + n, size_t{64}});
    if (advice_.advise == nullptr || want < advice_.minSize) {
      s_.resize_and_overwrite(want, [](char*, size_t size) { return size; });
      return;
    }
    // The advice comes before the first byte lands, the copy of what is written so far included.
    std::string bigger;
    bigger.resize_and_overwrite(want, [this](char* p, size_t size) {
      advice_.advise(p, size);
      std::memcpy(p, s_.data(), used_);
      return size;
    });
    s_.swap(bigger);
  }

  static constexpr size_t kShortText = 4096;

  std::string& s_;
  size_t used_;
  LargeBufferAdvice advice_;
};

// Writes the escape of an ASCII byte at `p` and returns its end; at most 6 bytes.
char* escapeAscii(unsigned char c, char* p) {
  static const char kHex[] = "0123456789abcdef";
  *p++ = '\\';
  switch (c) {
    case '"':
    case '\\':
      *p++ = static_cast<char>(c);
      return p;
    case '\n':
      *p++ = 'n';
      return p;
    case '\r':
      *p++ = 'r';
      return p;
    case '\t':
      *p++ = 't';
      return p;
    default:
      std::memcpy(p, "u00", 3);
      p[3] = kHex[c >> 4];
      p[4] = kHex[c & 0xf];
      return p + 5;
  }
}

// No input byte takes more than this many output bytes ("\u00XX", "\ufffd").
constexpr size_t kMaxGrowth = 6;
// A string is written in stretches of this many input bytes, each with its room made once.
constexpr size_t kStretch = 4096;

void writeString(std::string_view s, Out& out) {
  out.put('"');
  size_t i = 0;
  while (i < s.size()) {
    size_t stop = std::min(s.size(), i + kStretch);
    // A rune that starts before `stop` may end up to three bytes after it.
    char* const first = out.room((stop - i) * kMaxGrowth + 8);
    char* p = first;
    while (i < stop) {
      size_t run = i;
      while (i < stop && kClass[static_cast<unsigned char>(s[i])] == 0) ++i;
      std::memcpy(p, s.data() + run, i - run);
      p += i - run;
      if (i == stop) break;
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (kClass[c] == 1) {
        p = escapeAscii(c, p);
        ++i;
        continue;
      }
      size_t len;
      char32_t r = decodeRune(s, i, len);
      if ((r == 0xfffd && len == 1) || r == 0x2028 || r == 0x2029) {
        std::memcpy(p, r == 0x2028 ? "\\u2028" : r == 0x2029 ? "\\u2029" : "\\ufffd", 6);
        p += 6;
      } else {
        std::memcpy(p, s.data() + i, len);
        p += len;
      }
      i += len;
    }
    out.advance(static_cast<size_t>(p - first));
  }
  out.put('"');
}

// Containers are written with an explicit stack so that nesting depth costs heap, not stack.
struct Frame {
  const Value* elements;  // an array's elements, or nullptr
  const Member* members;  // an object's members, or nullptr
  size_t next;            // index of the next element or member
  size_t size;
};

void writeScalar(const Value& v, Out& out) {
  switch (v.kind()) {
    case Kind::kNull:
      out.put(std::string_view("null"));
      break;
    case Kind::kBool:
      out.put(v.boolValue() ? std::string_view("true") : std::string_view("false"));
      break;
    case Kind::kNumber:
      out.put(v.numberText());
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
  Out o(out);
  writeString(s, o);
}

void write(const Value& root, Style style, std::string& out, LargeBufferAdvice advice) {
  detail::writeAt(root, style, 0, out, advice);
}

void detail::writeAt(const Value& root, Style style, size_t depth, std::string& text,
                     LargeBufferAdvice advice) {
  Out out(text, advice);
  if (!isContainer(root)) {
    writeScalar(root, out);
    return;
  }
  bool indent = style == Style::kIndented;
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    const bool array = v.isArray();
    const size_t size = v.size();
    if (size == 0) {
      out.put(array ? std::string_view("[]") : std::string_view("{}"));
      return;
    }
    out.put(array ? '[' : '{');
    if (array) {
      stack.push_back(Frame{v.elements().data(), nullptr, 0, size});
    } else {
      stack.push_back(Frame{nullptr, v.members().data(), 0, size});
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.size) {
      if (indent) out.newline(depth + stack.size() - 1);
      out.put(f.elements != nullptr ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (f.next > 0) out.put(',');
    if (indent) out.newline(depth + stack.size());
    const Value* child;
    if (f.elements != nullptr) {
      child = &f.elements[f.next];
    } else {
      const Member& m = f.members[f.next];
      writeString(m.name(), out);
      out.put(indent ? std::string_view(": ") : std::string_view(":"));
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
