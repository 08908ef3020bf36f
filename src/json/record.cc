/*
 * Converts between generic JSON values and C++ scalars for record reading, and writes record JSON
 * text. Each readInto overload leaves its output untouched on null, fails with a kind error on the
 * wrong kind, and parses numbers from their kept text, so the whole text must convert. findKey
 * tries an exact member lookup before a case-insensitive scan. Emitter keeps one "nothing written
 * yet" flag per open container: open pushes it, separate reads and clears the top to decide on a
 * comma, and close pops it.
 */
#include "json/record.h"

#include <charconv>
#include <limits>

#include "base/text.h"
#include "json/value_internal.h"

namespace zerin::json::detail {
namespace {

std::string_view kindName(const Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "boolean";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

Error numberError(const Value& v, std::string_view want) {
  return Error("number " + std::string(v.numberText()) + " is not " + std::string(want),
               ErrorKind::kInvalid);
}

template <typename I>
Status readInteger(const Value& v, I& out, std::string_view want) {
  if (!v.isNumber()) return std::unexpected(kindError(v, want));
  std::string_view t = v.numberText();
  I n{};
  // The whole text must be consumed: for "1.5" parsing stops at '.', so it fails as "number 1.5 is
  // not an integer"; 3000000000 read into an int fails with result_out_of_range.
  auto res = std::from_chars(t.data(), t.data() + t.size(), n);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    return std::unexpected(numberError(v, want));
  }
  out = n;
  return {};
}

}  // namespace

Error kindError(const Value& v, std::string_view want) {
  return Error("expected " + std::string(want) + ", got " + std::string(kindName(v)),
               ErrorKind::kInvalid);
}

Error elementError(const Error& e, size_t index) {
  return e.wrap("[" + std::to_string(index) + "]");
}

Status readInto(const Value& v, std::string& out) {
  if (v.isNull()) return {};
  if (!v.isString()) return std::unexpected(kindError(v, "a string"));
  out.assign(v.stringValue());
  return {};
}

Status readInto(const Value& v, bool& out) {
  if (v.isNull()) return {};
  if (!v.isBool()) return std::unexpected(kindError(v, "a boolean"));
  out = v.boolValue();
  return {};
}

Status readInto(const Value& v, int64_t& out) {
  if (v.isNull()) return {};
  return readInteger(v, out, "an integer");
}

Status readInto(const Value& v, int& out) {
  if (v.isNull()) return {};
  return readInteger(v, out, "an integer");
}

Status readInto(const Value& v, double& out) {
  if (v.isNull()) return {};
  if (!v.isNumber()) return std::unexpected(kindError(v, "a number"));
  std::string_view t = v.numberText();
  double d = 0;
  // A text such as "1e999" is out of range for a double and fails here rather than becoming
  // infinity.
  auto res = std::from_chars(t.data(), t.data() + t.size(), d);
  if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    return std::unexpected(numberError(v, "in the range of a double"));
  }
  out = d;
  return {};
}

Status readInto(const Value& v, Value& out) {
  out = v;
  return {};
}

const Value* findKey(const Value& object, std::string_view key) {
  // The exact name is tried first so that a case variant earlier in the object cannot shadow it;
  // only then is the first case-insensitive match in member order taken.
  if (const Value* exact = object.find(key)) return exact;
  for (const Member& m : object.members()) {
    if (equalFoldAscii(m.name(), key)) return &m.value;
  }
  return nullptr;
}

// --- Emitter ----------------------------------------------------------------------------------

void Emitter::open(char c) {
  out_ += c;
  first_.push_back(true);
}

void Emitter::close(char c) {
  // A flag still true means separate was never called, so an empty container closes as "{}" or
  // "[]" with no newline.
  bool empty = first_.back();
  first_.pop_back();
  if (!empty && indent_) {
    out_ += '\n';
    // Indentation uses the depth after the pop, so the closer lines up with the line that opened
    // it.
    out_.append(first_.size() * 2, ' ');
  }
  out_ += c;
}

void Emitter::separate() {
  // A top-level value has no container, hence no comma or newline.
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  if (indent_) {
    out_ += '\n';
    out_.append(first_.size() * 2, ' ');
  }
}

void Emitter::beginObject() { open('{'); }
void Emitter::endObject() { close('}'); }
void Emitter::beginArray() { open('['); }
void Emitter::endArray() { close(']'); }
void Emitter::element() { separate(); }

void Emitter::key(std::string_view k) {
  separate();
  writeString(k, out_);
  out_ += indent_ ? ": " : ":";
}

void Emitter::text(std::string_view s) { writeString(s, out_); }
void Emitter::boolean(bool b) { out_ += b ? "true" : "false"; }
void Emitter::null() { out_ += "null"; }
void Emitter::number(double d) { out_ += formatDouble(d); }

void Emitter::integer(int64_t n) {
  // 24 bytes hold the longest int64_t text, "-9223372036854775808" (20 characters).
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, res.ptr);
}

void Emitter::value(const Value& v) {
  // The current depth is passed so that a nested generic value indents on from where the record
  // is.
  writeAt(v, indent_ ? Style::kIndented : Style::kCompact, first_.size(), out_);
}

}  // namespace zerin::json::detail
