/*
 * Tests for the JSON reader, writer, Value editing and records. Reading is checked for exact
 * number text, members sorted by name bytes, U+FFFD replacement, fault kinds with their wording,
 * cut input and the depth limit. Writing is checked for escapes, the two-space indented form and
 * formatDouble. Values are built, edited, copied and compared at nesting far past the read limit.
 * Records are described through describe and fields, then written in both description order and as
 * a generic, sorted Value.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/record.h"

namespace zerin::json {
namespace {

std::string roundTrip(std::string_view text, Style style = Style::kCompact) {
  auto v = read(text);
  // A failed read turns into an "error: ..." string, so it shows up as a mismatch in EXPECT_EQ
  // instead of dereferencing an empty result.
  if (!v) return "error: " + v.error().reason.text();
  return write(*v, style);
}

TEST(JsonRead, KeepsValuesExactly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"1.0", "1.0"},
      {"1e3", "1e3"},
      {"1.50", "1.50"},
      {"-0", "-0"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"1e99999", "1e99999"},
      {"[1E-99999999999999999999]", "[1E-99999999999999999999]"},
      {"-12.5e+300000000000", "-12.5e+300000000000"},
      {"[1e99999, 2.50, \"\\ud800\"]", "[1e99999,2.50,\"\xef\xbf\xbd\"]"},
      {"  true ", "true"},
      {"null", "null"},
      {"\"\"", "\"\""},
      {"{\"b\":1,\"a\":{\"d\":[],\"c\":{}}}", "{\"a\":{\"c\":{},\"d\":[]},\"b\":1}"},
      {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
      {"{\"B\":1,\"a\":2,\"_\":3}", "{\"B\":1,\"_\":3,\"a\":2}"},
      {"\"\\ud800\"", "\"\xef\xbf\xbd\""},
      {"\"\\udc00x\"", "\"\xef\xbf\xbdx\""},
      {"\"\\ud800\\u0041\"",
       "\"\xef\xbf\xbd"
       "A\""},
      {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},
      {"\"\\\\ud800\"", "\"\\\\ud800\""},
      {"\"a\xff"
       "b\"",
       "\"a\xef\xbf\xbd"
       "b\""},
      {"\"\xed\xa0\x80\"", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"{\"k\xc3\":\"\xe2\x82\"}", "{\"k\xef\xbf\xbd\":\"\xef\xbf\xbd\xef\xbf\xbd\"}"},
      {"\"\xed\x95\x9c\xea\xb8\x80\"", "\"\xed\x95\x9c\xea\xb8\x80\""},
      {"\"a long string that does not fit inline\"", "\"a long string that does not fit inline\""},
      {"\"\\u00e9\\n\\t\\/\"", "\"\xc3\xa9\\n\\t/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(roundTrip(c.in), c.out);
  }
}

TEST(JsonRead, Faults) {
  struct Case {
    std::string_view in;
    ReadFault fault;
    std::string_view reason;
  };
  const Case cases[] = {
      {"", ReadFault::kValue, "EOF"},
      {" \n\t ", ReadFault::kValue, "EOF"},
      {"{\"a\":", ReadFault::kValue, "unexpected EOF"},
      {"[1,2", ReadFault::kValue, "unexpected EOF"},
      {"\"abc", ReadFault::kValue, "unexpected EOF"},
      {"tru", ReadFault::kValue, "unexpected EOF"},
      {"x", ReadFault::kValue, "invalid character 'x' looking for beginning of value"},
      {"[1,]", ReadFault::kValue, "invalid character ']' looking for beginning of value"},
      {"{\"a\":1,}", ReadFault::kValue,
       "invalid character '}' looking for beginning of object key string"},
      {"{\"a\" 1}", ReadFault::kValue, "invalid character '1' after object key"},
      {"{\"a\":1 \"b\"}", ReadFault::kValue, "invalid character '\"' after object key:value pair"},
      {"[1 2]", ReadFault::kValue, "invalid character '2' after array element"},
      {"trx", ReadFault::kValue, "invalid character 'x' in literal true (expecting 'u')"},
      {"[1.]", ReadFault::kValue, "invalid character ']' after decimal point in numeric literal"},
      {"-x", ReadFault::kValue, "invalid character 'x' in numeric literal"},
      {"\"a\x01\"", ReadFault::kValue, "invalid character '\\x01' in string literal"},
      {"\"\\q\"", ReadFault::kValue, "invalid character 'q' in string escape code"},
      {"\"\\u00n9\"", ReadFault::kValue,
       "invalid character 'n' in \\u hexadecimal character escape"},
      {"\"\\ud3d\\ude00\"", ReadFault::kValue,
       "invalid character '\\\\' in \\u hexadecimal character escape"},
      {"\"\\ud83d\\ude0\"", ReadFault::kValue,
       "invalid character '\"' in \\u hexadecimal character escape"},
      {"NaN", ReadFault::kValue, "invalid character 'N' looking for beginning of value"},
      {"[Infinity]", ReadFault::kValue, "invalid character 'I' looking for beginning of value"},
      {"/* c */ 1", ReadFault::kValue, "invalid character '/' looking for beginning of value"},
      {"{'a':1}", ReadFault::kValue,
       "invalid character '\\'' looking for beginning of object key string"},
      {"\xef\xbb\xbf{}", ReadFault::kValue,
       "invalid character '\xc3\xaf' looking for beginning of value"},
      {"{} x", ReadFault::kTrailingData, "invalid character 'x' looking for beginning of value"},
      {"{}}", ReadFault::kTrailingData, "invalid character '}' looking for beginning of value"},
      {"{} {", ReadFault::kTrailingData, "unexpected EOF"},
      {"{}{}", ReadFault::kMultipleValues, "multiple values"},
      {"1 2", ReadFault::kMultipleValues, "multiple values"},
      {"[1]\n\"x\" junk", ReadFault::kMultipleValues, "multiple values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = read(c.in);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().fault, c.fault);
    EXPECT_EQ(v.error().reason.text(), c.reason);
  }
}

// A text cut off from a longer input fails wherever the whole text would have been one value, and
// reads as the whole text would otherwise.
TEST(JsonRead, CutTextIsNeverAValue) {
  struct Case {
    std::string_view in;
    ReadFault fault;
    std::string_view reason;
  };
  // Even a complete value followed by white space fails, because the cut input could have
  // continued with more. Blank cut text is still "EOF", and faults after a finished value match
  // the whole-text ones.
  const Case cases[] = {
      {"{\"a\":1}", ReadFault::kValue, "unexpected EOF"},
      {"{\"a\":1}    \n", ReadFault::kValue, "unexpected EOF"},
      {"12", ReadFault::kValue, "unexpected EOF"},
      {"{\"a\":", ReadFault::kValue, "unexpected EOF"},
      {"   ", ReadFault::kValue, "EOF"},
      {"{} x", ReadFault::kTrailingData, "invalid character 'x' looking for beginning of value"},
      {"{} {", ReadFault::kTrailingData, "unexpected EOF"},
      {"{}{}", ReadFault::kMultipleValues, "multiple values"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto v = read(c.in, Ending::kCut);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().fault, c.fault);
    EXPECT_EQ(v.error().reason.text(), c.reason);
  }
}

TEST(JsonRead, WhiteSpaceAfterValueIsFine) {
  auto v = read("{\"a\":[1]}\n  \r\n\t");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->find("a")->elements()[0].numberText(), "1");
}

TEST(JsonRead, DeepNesting) {
  const int depth = 5000;
  std::string text = std::string(depth, '[') + "1" + std::string(depth, ']');
  auto v = read(text);
  ASSERT_TRUE(v.has_value()) << v.error().reason.text();
  EXPECT_EQ(write(*v, Style::kCompact), text);
  std::string indented = write(*v, Style::kIndented);
  // Each of the d openings adds a line feed and 2k spaces, and each closing adds a line feed and
  // 2(k-1) spaces, giving 2d(d+1) in all. For d=1 the output is "[\n  1\n]", which is 4 extra
  // bytes.
  EXPECT_EQ(indented.size(), text.size() + 2 * static_cast<size_t>(depth) * (depth + 1));

  // Exactly kMaxDepth levels still read, and copying and comparing them exercises the
  // non-recursive paths; one level more fails.
  std::string deepest = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  auto atLimit = read(deepest);
  ASSERT_TRUE(atLimit.has_value()) << atLimit.error().reason.text();
  EXPECT_EQ(write(*atLimit, Style::kCompact), deepest);
  Value copy = *atLimit;
  EXPECT_EQ(copy, *atLimit);

  std::string tooDeep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  auto deep = read(tooDeep);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().reason.text(), "exceeded max depth");
}

TEST(JsonWrite, Escapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"<b>", "\"\\u003cb\\u003e\""},
      {"a&b", "\"a\\u0026b\""},
      {"\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\x01\x1f\b\f", "\"\\n\\r\\t\\u0001\\u001f\\u0008\\u000c\""},
      {"\xed\x95\x9c \xf0\x9f\x98\x80 \xc3\xa9", "\"\xed\x95\x9c \xf0\x9f\x98\x80 \xc3\xa9\""},
      {"bad\xff", "\"bad\\ufffd\""},
      {"/\x7f", "\"/\x7f\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    writeString(c.in, out);
    EXPECT_EQ(out, c.out);
  }
}

TEST(JsonWrite, IndentedForm) {
  auto v = read(R"({"characters":[],"schemaVersion":33,"z":{"b":[1,{"c":null}],"a":{}},"s":"x"})");
  ASSERT_TRUE(v.has_value());
  // "characters" sorts first, and "s" sorts before "schemaVersion" as its shorter prefix. Empty
  // arrays and objects stay "[]" and "{}" without line breaks.
  EXPECT_EQ(write(*v, Style::kIndented),
            "{\n"
            "  \"characters\": [],\n"
            "  \"s\": \"x\",\n"
            "  \"schemaVersion\": 33,\n"
            "  \"z\": {\n"
            "    \"a\": {},\n"
            "    \"b\": [\n"
            "      1,\n"
            "      {\n"
            "        \"c\": null\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(write(Value::array(), Style::kIndented), "[]");
  EXPECT_EQ(write(Value::string("<"), Style::kIndented), "\"\\u003c\"");
}

TEST(JsonValue, BuildAndEdit) {
  Value o = Value::object();
  o.set("b", Value::integer(-42));
  o.set("a", Value::string("x"));
  o.set("c", Value::boolean(true));
  // Setting an existing name replaces its value in place, so "a" ends as 1.50 and the order stays
  // sorted.
  o.set("a", Value::number("1.50"));
  EXPECT_EQ(write(o, Style::kCompact), R"({"a":1.50,"b":-42,"c":true})");
  EXPECT_TRUE(o.erase("b"));
  EXPECT_FALSE(o.erase("b"));
  EXPECT_EQ(o.find("zz"), nullptr);
  Value list;
  list.push(o);
  list.push(Value::string("a string long enough for the heap"));
  Value copy = list;
  EXPECT_EQ(copy, list);
  // Editing the copy leaves the original unchanged, so copies share nothing.
  copy.elements()[0].set("a", Value());
  EXPECT_NE(copy, list);
  EXPECT_EQ(write(list, Style::kCompact),
            R"([{"a":1.50,"c":true},"a string long enough for the heap"])");
  // Assigning a value's own child to it must not free the child first.
  list = list.elements()[0];
  EXPECT_EQ(write(list, Style::kCompact), R"({"a":1.50,"c":true})");
  // Deep hand-built values are copied, compared and freed without recursion.
  Value deep;
  // This builds 200000 levels, far past kMaxDepth, by hand, since only reading enforces the limit.
  // Each pass moves the previous chain into a new object.
  for (int i = 0; i < 200000; ++i) {
    Value outer = Value::object();
    outer.set("k", std::move(deep));
    deep = std::move(outer);
  }
  Value deepCopy = deep;
  EXPECT_EQ(deepCopy, deep);
  deepCopy.set("other", Value());
  EXPECT_NE(deepCopy, deep);
}

TEST(JsonWrite, FormatDouble) {
  struct Case {
    double in;
    std::string_view out;
  };
  // Integral results drop their fraction ("5"). Very large and very small magnitudes switch to
  // exponent form, with "+" on positive exponents.
  const Case cases[] = {
      {123400 / 1000.0, "123.4"},
      {5000 / 1000.0, "5"},
      {0, "0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e21, "1e+21"},
      {1e-7, "1e-7"},
      {123456789, "123456789"},
      {1.5e300, "1.5e+300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(formatDouble(c.in), c.out);
  }
}

// --- Records -----------------------------------------------------------------------------------

struct Holder {
  std::string name;
  Value extra;
  int count = 0;
  std::optional<Value> maybe;
};
// The description lists the fields in order. kOmitEmpty marks extra and count; name and maybe
// carry no flag.
constexpr auto describe(const Holder*) {
  return fields(field("name", &Holder::name), field("extra", &Holder::extra, kOmitEmpty),
                field("count", &Holder::count, kOmitEmpty), field("maybe", &Holder::maybe));
}

TEST(JsonRecord, GenericMembersKeepTheirText) {
  auto h = readRecord<Holder>(R"({"name":"n","extra":{"z":1.0,"a":[1e3]},"count":7})");
  ASSERT_TRUE(h.has_value()) << h.error().reason.text();
  EXPECT_EQ(h->count, 7);
  // writeRecord follows the description order, and the absent optional maybe is written as null.
  // Inside extra, members are still sorted and number texts are kept.
  EXPECT_EQ(writeRecord(*h, Style::kCompact),
            R"({"name":"n","extra":{"a":[1e3],"z":1.0},"count":7,"maybe":null})");
  EXPECT_EQ(writeRecord(*h, Style::kIndented),
            "{\n  \"name\": \"n\",\n  \"extra\": {\n    \"a\": [\n      1e3\n    ],\n"
            "    \"z\": 1.0\n  },\n  \"count\": 7,\n  \"maybe\": null\n}");
  Value v = toValue(*h);
  // toValue gives a plain object, so its members come out in byte order rather than description
  // order.
  EXPECT_EQ(write(v, Style::kCompact),
            R"({"count":7,"extra":{"a":[1e3],"z":1.0},"maybe":null,"name":"n"})");
}

}  // namespace
}  // namespace zerin::json
