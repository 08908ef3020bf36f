#pragma once
// Records: structs described once and read and written from that description.
//
//   struct Query { std::string keyword; std::string server; std::string expectedJob; };
//   inline constexpr auto describe(const Query*) {
//     using namespace zerin::json;
//     return fields(field("keyword", &Query::keyword), field("server", &Query::server),
//                   field("expectedJob", &Query::expectedJob, kOmitEmpty));
//   }
//
// `describe` is found by argument-dependent lookup, so it lives in the record's own namespace.
// Member types: std::string, bool, int64_t, int, double, std::vector<X>, std::optional<X>,
// described records, and json::Value (kept as read, numbers with their text).
//
// Reading (fromValue / readRecord): the value must be an object; member names match the record's
// keys exactly first, else without regard to ASCII letter case; unknown members are ignored; a
// null member leaves the field as it was; a member of the wrong kind fails with a message naming
// the key. Reading goes on past such a fault, filling what fits, and reports the first fault.
// Writing (writeRecord): members in declared order; kOmitEmpty leaves a field out when it is the
// empty text, zero, false, an absent optional or an empty list; doubles in their shortest form.
//
// Entry points:
//   Result<T> fromValue<T>(const Value&)        (the value must be an object; null fails too)
//   Status fromValue(const Value&, T& into)      (a null value leaves `into` as it was)
//   std::expected<T, ReadError> readRecord<T>(text)   (read() and then fromValue, one value only)
//   void writeRecord(const T&, Style, std::string& out)   std::string writeRecord(const T&, Style)
//   Value toValue(const T&)   (a generic value; its members are then in name order)
// Failures name the key: "level: expected an integer, got string"; nested keys are prefixed
// ("results: [1]: result: level: ...").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "json/json.h"

namespace zerin::json {

struct OmitEmpty {};
inline constexpr OmitEmpty kOmitEmpty{};

template <typename C, typename T>
struct Field {
  std::string_view key;
  T C::*member;
  bool omitEmpty;
};

template <typename C, typename T>
constexpr Field<C, T> field(std::string_view key, T C::*member) {
  return {key, member, false};
}
template <typename C, typename T>
constexpr Field<C, T> field(std::string_view key, T C::*member, OmitEmpty) {
  return {key, member, true};
}
template <typename... F>
constexpr std::tuple<F...> fields(F... f) {
  return std::tuple<F...>(f...);
}

// --- Non-template work, in record.cc ---------------------------------------------------------
namespace detail {

// Scalars: a null leaves `out` alone; another kind fails with "expected ..., got ...".
Status readInto(const Value& v, std::string& out);
Status readInto(const Value& v, bool& out);
Status readInto(const Value& v, int64_t& out);
Status readInto(const Value& v, int& out);
Status readInto(const Value& v, double& out);
Status readInto(const Value& v, Value& out);

// The member named `key` exactly, else the first whose name matches it without regard to ASCII
// letter case; nullptr when none.
const Value* findKey(const Value& object, std::string_view key);
Error kindError(const Value& v, std::string_view want);
Error elementError(const Error& e, size_t index);

// Writes one record's JSON with separators and indentation.
class Emitter {
 public:
  Emitter(std::string& out, Style style) : out_(out), indent_(style == Style::kIndented) {}
  void beginObject();
  void key(std::string_view k);  // before each member's value
  void endObject();
  void beginArray();
  void element();  // before each element
  void endArray();
  void text(std::string_view s);
  void boolean(bool b);
  void integer(int64_t n);
  void number(double d);
  void null();
  void value(const Value& v);

 private:
  void open(char c);
  void close(char c);
  void separate();

  std::string& out_;
  bool indent_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
};

}  // namespace detail

template <typename T>
concept Record = requires(const T* p) {
  describe(p);
};

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value) {
    return v.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
    return v == T{};
  } else if constexpr (std::is_same_v<T, Value>) {
    return v.isNull();
  } else {
    return false;
  }
}

template <typename T>
Status readAny(const Value& v, T& out);

template <Record T>
Status readFields(const Value& v, T& out) {
  if (!v.isObject()) return std::unexpected(kindError(v, "an object"));
  Status st;
  auto one = [&](const auto& f) {
    const Value* m = findKey(v, f.key);
    if (m == nullptr) return;
    Status s = readAny(*m, out.*(f.member));
    if (!s && st) st = std::unexpected(s.error().wrap(f.key));
  };
  std::apply([&](const auto&... f) { (one(f), ...); }, describe(static_cast<const T*>(nullptr)));
  return st;
}

template <typename T>
Status readAny(const Value& v, T& out) {
  if (v.isNull()) return {};
  if constexpr (Record<T>) {
    return readFields(v, out);
  } else if constexpr (IsVector<T>::value) {
    if (!v.isArray()) return std::unexpected(kindError(v, "an array"));
    T items;
    items.reserve(v.size());
    Status st;
    for (const Value& e : v.elements()) {
      items.emplace_back();
      Status s = readAny(e, items.back());
      if (!s && st) st = std::unexpected(elementError(s.error(), items.size() - 1));
    }
    out = std::move(items);
    return st;
  } else if constexpr (IsOptional<T>::value) {
    if (!out) out.emplace();
    return readAny(v, *out);
  } else {
    return readInto(v, out);
  }
}

template <typename T>
void writeAny(Emitter& e, const T& v) {
  if constexpr (Record<T>) {
    e.beginObject();
    auto one = [&](const auto& f) {
      const auto& x = v.*(f.member);
      if (f.omitEmpty && isEmpty(x)) return;
      e.key(f.key);
      writeAny(e, x);
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, describe(static_cast<const T*>(nullptr)));
    e.endObject();
  } else if constexpr (IsVector<T>::value) {
    e.beginArray();
    for (const auto& x : v) {
      e.element();
      writeAny(e, x);
    }
    e.endArray();
  } else if constexpr (IsOptional<T>::value) {
    if (v)
      writeAny(e, *v);
    else
      e.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    e.text(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    e.boolean(v);
  } else if constexpr (std::is_same_v<T, double>) {
    e.number(v);
  } else if constexpr (std::is_integral_v<T>) {
    e.integer(static_cast<int64_t>(v));
  } else {
    static_assert(std::is_same_v<T, Value>, "unsupported record member type");
    e.value(v);
  }
}

}  // namespace detail

// Fills `into` from `v` (fields not named in `v` keep their values).
template <Record T>
Status fromValue(const Value& v, T& into) {
  return detail::readAny(v, into);
}

template <Record T>
Result<T> fromValue(const Value& v) {
  T out{};
  if (v.isNull()) return std::unexpected(detail::kindError(v, "an object"));
  Status s = detail::readAny(v, out);
  if (!s) return std::unexpected(s.error());
  return out;
}

// Reads exactly one value from `text` into a T; record faults are ReadFault::kValue.
template <Record T>
std::expected<T, ReadError> readRecord(std::string_view text) {
  auto v = read(text);
  if (!v) return std::unexpected(std::move(v).error());
  auto r = fromValue<T>(*v);
  if (!r) return std::unexpected(ReadError{ReadFault::kValue, r.error()});
  return std::move(*r);
}

template <Record T>
void writeRecord(const T& record, Style style, std::string& out) {
  detail::Emitter e(out, style);
  detail::writeAny(e, record);
}

template <Record T>
std::string writeRecord(const T& record, Style style) {
  std::string out;
  writeRecord(record, style, out);
  return out;
}

template <Record T>
Value toValue(const T& record) {
  // Written and read back so that the one description serves; records are small.
  auto v = read(writeRecord(record, Style::kCompact));
  return v ? std::move(*v) : Value();
}

}  // namespace zerin::json
