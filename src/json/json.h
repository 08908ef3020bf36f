#pragma once
// The one JSON facility of the system.
//
// Value: a generic JSON value. Numbers keep their exact source text (1.0 stays 1.0, 1e3 stays 1e3,
// a 30-digit integer keeps its digits); objects keep their members in ascending byte order of their
// names with each name at most once. Reading and writing never go through floating point.
//
// Reading: exactly one value per text, invalid UTF-8 read as U+FFFD, lone UTF-16 surrogate escapes
// read as U+FFFD, the later of two members with the same name wins, nesting up to kMaxDepth.
// Faults are described in the familiar wording ("EOF", "unexpected EOF", "invalid character 'x'
// looking for beginning of value", "exceeded max depth").
//
// Writing: compact (API bodies) or indented by two spaces (files); "<", ">", "&", U+2028 and U+2029
// are always escaped, control characters too (\n, \r, \t, else \u00XX), invalid UTF-8 as \ufffd;
// other non-ASCII text is written as UTF-8. Non-finite doubles have no JSON form: formatDouble
// gives "null" for them.
//
// Records (structs) are described once by a `describe` function (record.h) and read and written
// from that description.
//
// Nesting costs heap, not stack: copying, comparing, writing and freeing use explicit work lists.
// Thread safety: values are plain data; distinct values may be used on any threads at once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::json {

enum class Kind : uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

inline constexpr int kMaxDepth = 10000;

class Member;

class alignas(8) Value {
 public:
  Value() noexcept;  // null
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  static Value null() { return Value(); }
  static Value boolean(bool b);
  // `text` must be a valid JSON number literal; it is kept as given.
  static Value number(std::string_view text);
  static Value integer(int64_t v);
  static Value string(std::string_view utf8);
  static Value array();
  static Value object();

  Kind kind() const;
  bool isNull() const { return kind() == Kind::kNull; }
  bool isBool() const { return kind() == Kind::kBool; }
  bool isNumber() const { return kind() == Kind::kNumber; }
  bool isString() const { return kind() == Kind::kString; }
  bool isArray() const { return kind() == Kind::kArray; }
  bool isObject() const { return kind() == Kind::kObject; }

  // Accessors of the matching kind; on another kind they return false, "" or an empty span.
  bool boolValue() const;
  std::string_view numberText() const;
  std::string_view stringValue() const;

  // Arrays.
  std::span<const Value> elements() const;
  std::span<Value> elements();
  void push(Value v);  // on a non-array: turns it into an empty array first

  // Objects, ascending byte order of names.
  std::span<const Member> members() const;
  const Value* find(std::string_view name) const;  // nullptr when absent or not an object
  Value* find(std::string_view name);
  void set(std::string_view name, Value v);  // replaces; on a non-object: becomes an object first
  bool erase(std::string_view name);

  // Elements of an array or members of an object; 0 otherwise.
  size_t size() const;

  // Structural equality; numbers compare by their text.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class ValueBuilder;  // the reader builds values in place

  // 16 bytes: the kind, then either up to kInline bytes of text inline (numbers and strings), a
  // boolean, or a pointer at offset 8 to a heap text block, an element vector or a member vector.
  static constexpr uint8_t kInline = 14;
  static constexpr uint8_t kHeap = 0xff;  // small_ value: the pointer at offset 8 is owned

  void setText(Kind kind, std::string_view text);
  void* ptr() const {
    void* p;
    std::memcpy(&p, buf_ + 6, sizeof p);
    return p;
  }
  void setPtr(void* p) {
    std::memcpy(buf_ + 6, &p, sizeof p);
    small_ = kHeap;
  }
  void release() noexcept;
  void copyFrom(const Value& other);

  Kind kind_ = Kind::kNull;
  uint8_t small_ = 0;  // inline text length, or kHeap
  char buf_[14] = {};
};

inline Value::Value() noexcept {}
inline Value::Value(Value&& other) noexcept : kind_(other.kind_), small_(other.small_) {
  std::memcpy(buf_, other.buf_, sizeof buf_);
  other.kind_ = Kind::kNull;
  other.small_ = 0;
}
inline Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // `other` may live inside this value; take it out before letting go of ours.
    Value taken(static_cast<Value&&>(other));
    if (small_ == kHeap) release();
    kind_ = taken.kind_;
    small_ = taken.small_;
    std::memcpy(buf_, taken.buf_, sizeof buf_);
    taken.kind_ = Kind::kNull;
    taken.small_ = 0;
  }
  return *this;
}
inline Value::~Value() {
  if (small_ == kHeap) release();
}
inline Kind Value::kind() const { return kind_; }

// One member of an object. The name is held like a string value, so that a short name (up to 14
// bytes) needs no allocation of its own and a member takes two words.
class Member {
 public:
  Member(std::string_view name, Value v) : value(std::move(v)), name_(Value::string(name)) {}
  std::string_view name() const { return name_.stringValue(); }

  Value value;

 private:
  Value name_;
};

// Where reading one value from a text failed.
enum class ReadFault {
  kValue,           // the first value is missing or malformed ("EOF" for empty or blank text)
  kTrailingData,    // the value is followed by something that is not JSON
  kMultipleValues,  // the value is followed by a second complete value
};

struct ReadError {
  ReadFault fault;
  Error reason;  // the reader's description: "EOF", "unexpected EOF", "invalid character 'x' ..."
};

// How a text handed to read() ends.
enum class Ending {
  kWhole,  // the text is all there is
  kCut,    // the text is the start of a longer input that was cut off (a request body past its
           // limit): where a value would end with the text, the value is unfinished
};

// Reads exactly one value; white space may follow it. A kCut text never reads as a value: where
// it would, the fault is kValue "unexpected EOF", as for any value the text ends inside.
std::expected<Value, ReadError> read(std::string_view text, Ending ending = Ending::kWhole);

enum class Style { kCompact, kIndented };

// Memory advice for the writer's large output buffers: `advise` is called with each buffer of
// `minSize` bytes or more that the writer makes, before the first byte lands in it. A writer of
// texts of many megabytes passes the system's large-page advice here; the text is the same with or
// without it.
struct LargeBufferAdvice {
  size_t minSize = 0;
  void (*advise)(void* buffer, size_t size) = nullptr;  // none: no advice
};

// Appends `v` to `out`. Neither adds a trailing line feed.
void write(const Value& v, Style style, std::string& out, LargeBufferAdvice advice = {});
std::string write(const Value& v, Style style);

// Appends a JSON string literal for `s` with the system's escapes.
void writeString(std::string_view s, std::string& out);
// The shortest decimal text that reads back as the same double ("123.4", "5").
std::string formatDouble(double d);

}  // namespace zerin::json
