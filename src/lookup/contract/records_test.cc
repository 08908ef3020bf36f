// The JSON form of the lookup records and of the worker's report, read and written through their
// record descriptions.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "lookup/contract/provider.h"
#include "lookup/contract/report.h"

namespace zerin::json {
namespace {

// Fields without kOmitEmpty are written even at their defaults: zero numbers, empty profileUrl and
// source, false verified. Empty identity fields, officialId, provider, validation and
// verifiedFields are left out.
TEST(JsonRecord, DetailOmitsEmptyButKeepsNumbers) {
  lookup::Detail d;
  d.name = "아이온";
  d.server = "시엘";
  EXPECT_EQ(writeRecord(d, Style::kCompact),
            R"({"name":"아이온","server":"시엘","level":0,"itemLevel":0,"combatPower":0,)"
            R"("combatPowerRaw":0,"profileUrl":"","source":"","verified":false})");
  d.combatPowerRaw = 123400;
  // 123400 / 1000.0 gives 123.4, which is written in its short form next to the raw integer.
  d.combatPower = d.combatPowerRaw / 1000.0;
  d.job = "검성";
  d.verifiedFields = {"job", "level"};
  std::string out = writeRecord(d, Style::kCompact);
  // job is written with the identity fields, which come before level.
  EXPECT_NE(out.find(R"("job":"검성","level":0)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("combatPower":123.4,"combatPowerRaw":123400)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("verifiedFields":["job","level"])"), std::string::npos) << out;
}

TEST(JsonRecord, BatchItemAndResponse) {
  lookup::BatchItem item;
  item.keyword = "a";
  item.attempts = 3;
  item.error = "<x>";
  EXPECT_EQ(writeRecord(item, Style::kCompact),
            R"({"keyword":"a","ok":false,"error":"\u003cx\u003e","attempts":3})");
  lookup::BatchResponse r;
  r.results.push_back(item);
  r.results[0].result = lookup::Detail{};
  r.results[0].result->combatPower = 5;
  r.provider = lookup::kProviderLabel;
  std::string text = writeRecord(r, Style::kIndented);
  // The first 62 characters cover the indented head up to the opening brace of the first result,
  // indented two spaces per level.
  EXPECT_EQ(text.substr(0, 62),
            "{\n  \"ok\": false,\n  \"atomicReady\": false,\n  \"results\": [\n    {\n");
  EXPECT_NE(text.find("      \"result\": {\n        \"name\": \"\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("        \"combatPower\": 5,\n"), std::string::npos) << text;
  // Reading the indented text and writing it again must give the same bytes.
  auto back = readRecord<lookup::BatchResponse>(text);
  ASSERT_TRUE(back.has_value()) << back.error().reason.text();
  ASSERT_EQ(back->results.size(), 1u);
  ASSERT_TRUE(back->results[0].result.has_value());
  EXPECT_EQ(back->results[0].result->combatPower, 5);
  EXPECT_EQ(back->results[0].error, "<x>");
  EXPECT_EQ(back->provider, lookup::kProviderLabel);
  EXPECT_EQ(writeRecord(*back, Style::kIndented), text);
}

// An exact key wins over keys that match without case. Unknown keys are skipped even when they
// hold nested values. A null value leaves the field at its default, here for expectedjob, which
// matches expectedJob without case.
TEST(JsonRecord, ReadsNamesWithoutCaseExactFirst) {
  auto q = readRecord<lookup::Query>(
      R"({"KEYWORD":"upper","Keyword":"mixed","keyword":"exact","SERVER":"s","extra":[1,{}],)"
      R"("expectedjob":null})");
  ASSERT_TRUE(q.has_value()) << q.error().reason.text();
  EXPECT_EQ(q->keyword, "exact");
  EXPECT_EQ(q->server, "s");
  EXPECT_EQ(q->expectedJob, "");

  // Server and Characters match without case. A null array element becomes a default Query, not an
  // error.
  auto req = readRecord<lookup::BatchRequest>(
      R"({"Server":"x","Characters":[{"Keyword":"a"},null,{"keyword":"c","server":"y"}]})");
  ASSERT_TRUE(req.has_value()) << req.error().reason.text();
  EXPECT_EQ(req->server, "x");
  ASSERT_EQ(req->characters.size(), 3u);
  EXPECT_EQ(req->characters[0].keyword, "a");
  EXPECT_EQ(req->characters[1].keyword, "");
  EXPECT_EQ(req->characters[2].server, "y");
}

// fromValue keeps going after a value of the wrong kind. Valid fields later on, such as error and
// result.itemLevel, are still filled. The bad ones (ok, result.level, attempts) keep their
// defaults, and the status names only the first fault in field order.
TEST(JsonRecord, FillsWhatFitsAndReportsTheFirstFault) {
  lookup::BatchItem item;
  auto v = read(R"({"keyword":"k","ok":1,"result":{"level":"x","itemLevel":7},"attempts":"3",)"
                R"("error":"e"})");
  ASSERT_TRUE(v.has_value());
  auto st = fromValue(*v, item);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "ok: expected a boolean, got number");
  EXPECT_EQ(item.keyword, "k");
  EXPECT_EQ(item.error, "e");
  ASSERT_TRUE(item.result.has_value());
  EXPECT_EQ(item.result->itemLevel, 7);
  EXPECT_EQ(item.attempts, 0);
}

// Null is not an assignment: keyword stays "k", and expectedJob, which is absent, stays "j".
TEST(JsonRecord, NullLeavesFieldAlone) {
  lookup::Query q{"k", "s", "j"};
  auto v = read(R"({"keyword":null,"server":"t"})");
  ASSERT_TRUE(v.has_value());
  ASSERT_TRUE(fromValue(*v, q).has_value());
  EXPECT_EQ(q.keyword, "k");
  EXPECT_EQ(q.server, "t");
  EXPECT_EQ(q.expectedJob, "j");
}

// Each reason names the path of keys and array indices from the top down, joined by ": ". A
// fractional number is rejected for an integer field, and 1e999 is rejected as out of double
// range.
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
    auto r = readRecord<lookup::BatchResponse>(c.in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().fault, ReadFault::kValue);
    EXPECT_EQ(r.error().reason.text(), c.reason);
  }
  // A second top-level value is reported as its own fault kind, not as a value fault.
  auto trailing = readRecord<lookup::Query>("{} {}");
  ASSERT_FALSE(trailing.has_value());
  EXPECT_EQ(trailing.error().fault, ReadFault::kMultipleValues);
}

// Report fields with kOmitEmpty disappear when zero or empty. level, profileUrl, serverId and
// generatedAt have no such flag, so they always appear.
TEST(JsonRecord, WorkerReportOmissions) {
  lookup::Report r;
  r.state = "failed";
  r.generatedAt = "2025-03-14T09:30:05+09:00";
  std::string text = writeRecord(r, Style::kIndented);
  for (std::string_view key : {"userAgent", "stableCount", "networkUrls", "error"}) {
    EXPECT_EQ(text.find("\"" + std::string(key) + "\""), std::string::npos) << key;
  }
  for (std::string_view key :
       {"level", "itemLevel", "combatPowerRaw", "profileUrl", "serverId", "generatedAt"}) {
    EXPECT_NE(text.find("\"" + std::string(key) + "\""), std::string::npos) << key;
  }
  r.networkUrls = {"https://a/b?c&d"};
  r.elapsedMs = 1234;
  text = writeRecord(r, Style::kIndented);
  EXPECT_NE(text.find("  \"elapsedMs\": 1234,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"networkUrls\": [\n    \"https://a/b?c\\u0026d\"\n  ],\n"),
            std::string::npos)
      << text;
  auto back = readRecord<lookup::Report>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->networkUrls, r.networkUrls);
  EXPECT_EQ(back->generatedAt, r.generatedAt);
}

}  // namespace
}  // namespace zerin::json
