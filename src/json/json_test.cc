#include "json/json.h"

#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "liveprobe/result.h"
#include "plaync/provider.h"

namespace zerin::json {
namespace {

std::string roundTrip(std::string_view text, Style style = Style::kCompact) {
  auto v = read(text);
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
  EXPECT_EQ(indented.size(), text.size() + 2 * static_cast<size_t>(depth) * (depth + 1));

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
  copy.elements()[0].set("a", Value());
  EXPECT_NE(copy, list);
  EXPECT_EQ(write(list, Style::kCompact),
            R"([{"a":1.50,"c":true},"a string long enough for the heap"])");
  // Assigning a value's own child to it must not free the child first.
  list = list.elements()[0];
  EXPECT_EQ(write(list, Style::kCompact), R"({"a":1.50,"c":true})");
  // Deep hand-built values are copied, compared and freed without recursion.
  Value deep;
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

TEST(JsonRecord, DetailOmitsEmptyButKeepsNumbers) {
  plaync::Detail d;
  d.Name = "아이온";
  d.Server = "시엘";
  EXPECT_EQ(writeRecord(d, Style::kCompact),
            R"({"name":"아이온","server":"시엘","level":0,"itemLevel":0,"combatPower":0,)"
            R"("combatPowerRaw":0,"profileUrl":"","source":"","verified":false})");
  d.CombatPowerRaw = 123400;
  d.CombatPower = d.CombatPowerRaw / 1000.0;
  d.Job = "검성";
  d.VerifiedFields = {"job", "level"};
  std::string out = writeRecord(d, Style::kCompact);
  EXPECT_NE(out.find(R"("job":"검성","level":0)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("combatPower":123.4,"combatPowerRaw":123400)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("verifiedFields":["job","level"])"), std::string::npos) << out;
}

TEST(JsonRecord, BatchItemAndResponse) {
  plaync::BatchItem item;
  item.Keyword = "a";
  item.Attempts = 3;
  item.Error = "<x>";
  EXPECT_EQ(writeRecord(item, Style::kCompact),
            R"({"keyword":"a","ok":false,"error":"\u003cx\u003e","attempts":3})");
  plaync::BatchResponse r;
  r.Results.push_back(item);
  r.Results[0].Result = plaync::Detail{};
  r.Results[0].Result->CombatPower = 5;
  r.Provider = plaync::kProviderLabel;
  std::string text = writeRecord(r, Style::kIndented);
  EXPECT_EQ(text.substr(0, 62),
            "{\n  \"ok\": false,\n  \"atomicReady\": false,\n  \"results\": [\n    {\n");
  EXPECT_NE(text.find("      \"result\": {\n        \"name\": \"\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("        \"combatPower\": 5,\n"), std::string::npos) << text;
  auto back = readRecord<plaync::BatchResponse>(text);
  ASSERT_TRUE(back.has_value()) << back.error().reason.text();
  ASSERT_EQ(back->Results.size(), 1u);
  ASSERT_TRUE(back->Results[0].Result.has_value());
  EXPECT_EQ(back->Results[0].Result->CombatPower, 5);
  EXPECT_EQ(back->Results[0].Error, "<x>");
  EXPECT_EQ(back->Provider, plaync::kProviderLabel);
  EXPECT_EQ(writeRecord(*back, Style::kIndented), text);
}

TEST(JsonRecord, ReadsNamesWithoutCaseExactFirst) {
  auto q = readRecord<plaync::Query>(
      R"({"KEYWORD":"upper","Keyword":"mixed","keyword":"exact","SERVER":"s","extra":[1,{}],)"
      R"("expectedjob":null})");
  ASSERT_TRUE(q.has_value()) << q.error().reason.text();
  EXPECT_EQ(q->Keyword, "exact");
  EXPECT_EQ(q->Server, "s");
  EXPECT_EQ(q->ExpectedJob, "");

  auto req = readRecord<plaync::BatchRequest>(
      R"({"Server":"x","Characters":[{"Keyword":"a"},null,{"keyword":"c","server":"y"}]})");
  ASSERT_TRUE(req.has_value()) << req.error().reason.text();
  EXPECT_EQ(req->Server, "x");
  ASSERT_EQ(req->Characters.size(), 3u);
  EXPECT_EQ(req->Characters[0].Keyword, "a");
  EXPECT_EQ(req->Characters[1].Keyword, "");
  EXPECT_EQ(req->Characters[2].Server, "y");
}

TEST(JsonRecord, FillsWhatFitsAndReportsTheFirstFault) {
  plaync::BatchItem item;
  auto v = read(R"({"keyword":"k","ok":1,"result":{"level":"x","itemLevel":7},"attempts":"3",)"
                R"("error":"e"})");
  ASSERT_TRUE(v.has_value());
  auto st = fromValue(*v, item);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "ok: expected a boolean, got number");
  EXPECT_EQ(item.Keyword, "k");
  EXPECT_EQ(item.Error, "e");
  ASSERT_TRUE(item.Result.has_value());
  EXPECT_EQ(item.Result->ItemLevel, 7);
  EXPECT_EQ(item.Attempts, 0);
}

TEST(JsonRecord, NullLeavesFieldAlone) {
  plaync::Query q{"k", "s", "j"};
  auto v = read(R"({"keyword":null,"server":"t"})");
  ASSERT_TRUE(v.has_value());
  ASSERT_TRUE(fromValue(*v, q).has_value());
  EXPECT_EQ(q.Keyword, "k");
  EXPECT_EQ(q.Server, "t");
  EXPECT_EQ(q.ExpectedJob, "j");
}

TEST(JsonRecord, WrongKindsNameTheKey) {
  struct Case {
    std::string_view in;
    std::string_view reason;
  };
  const Case cases[] = {
      {R"({"provider":1})", "provider: expected a string, got number"},
      {R"([])", "expected an object, got array"},
      {R"(null)", "expected an object, got null"},
      {R"({"ok":"true"})", "ok: expected a boolean, got string"},
      {R"({"results":[{},{"attempts":1.5}]})",
       "results: [1]: attempts: number 1.5 is not an integer"},
      {R"({"results":[{"result":{"level":"3"}}]})",
       "results: [0]: result: level: expected an integer, got string"},
      {R"({"results":[{"result":{"combatPower":1e999}}]})",
       "results: [0]: result: combatPower: number 1e999 is not in the range of a double"},
      {R"({"results":{}})", "results: expected an array, got object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = readRecord<plaync::BatchResponse>(c.in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().fault, ReadFault::kValue);
    EXPECT_EQ(r.error().reason.text(), c.reason);
  }
  auto trailing = readRecord<plaync::Query>("{} {}");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().fault, ReadFault::kMultipleValues);
}

TEST(JsonRecord, WorkerReportOmissions) {
  liveprobe::Result r;
  r.State = "failed";
  r.GeneratedAt = "2025-03-14T09:30:05+09:00";
  std::string text = writeRecord(r, Style::kIndented);
  for (std::string_view key : {"userAgent", "stableCount", "networkUrls", "error"}) {
    EXPECT_EQ(text.find("\"" + std::string(key) + "\""), std::string::npos) << key;
  }
  for (std::string_view key :
       {"level", "itemLevel", "combatPowerRaw", "profileUrl", "serverId", "generatedAt"}) {
    EXPECT_NE(text.find("\"" + std::string(key) + "\""), std::string::npos) << key;
  }
  r.NetworkURLs = {"https://a/b?c&d"};
  r.ElapsedMS = 1234;
  text = writeRecord(r, Style::kIndented);
  EXPECT_NE(text.find("  \"elapsedMs\": 1234,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"networkUrls\": [\n    \"https://a/b?c\\u0026d\"\n  ],\n"),
            std::string::npos)
      << text;
  auto back = readRecord<liveprobe::Result>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->NetworkURLs, r.NetworkURLs);
  EXPECT_EQ(back->GeneratedAt, r.GeneratedAt);
}

struct Holder {
  std::string Name;
  Value Extra;
  int Count = 0;
  std::optional<Value> Maybe;
};
constexpr auto describe(const Holder*) {
  return fields(field("name", &Holder::Name), field("extra", &Holder::Extra, kOmitEmpty),
                field("count", &Holder::Count, kOmitEmpty), field("maybe", &Holder::Maybe));
}

TEST(JsonRecord, GenericMembersKeepTheirText) {
  auto h = readRecord<Holder>(R"({"name":"n","extra":{"z":1.0,"a":[1e3]},"count":7})");
  ASSERT_TRUE(h.has_value()) << h.error().reason.text();
  EXPECT_EQ(h->Count, 7);
  EXPECT_EQ(writeRecord(*h, Style::kCompact),
            R"({"name":"n","extra":{"a":[1e3],"z":1.0},"count":7,"maybe":null})");
  EXPECT_EQ(writeRecord(*h, Style::kIndented),
            "{\n  \"name\": \"n\",\n  \"extra\": {\n    \"a\": [\n      1e3\n    ],\n"
            "    \"z\": 1.0\n  },\n  \"count\": 7,\n  \"maybe\": null\n}");
  Value v = toValue(*h);
  EXPECT_EQ(write(v, Style::kCompact),
            R"({"count":7,"extra":{"a":[1e3],"z":1.0},"maybe":null,"name":"n"})");
}

}  // namespace
}  // namespace zerin::json
