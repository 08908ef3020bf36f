/*
 * Tests decode, integer, validate, encode and the profile stamp against tables of inputs and
 * expected outcomes, then checks the shipped asset files. Results go through expectOutcome, where
 * empty means success and a trailing "*" matches a prefix, so causes worded by the JSON reader
 * need not be spelled out. Documents are built by decoding JSON text. The characters helper builds
 * lists of any length so the 64-entry limit can be hit from both sides.
 */
#include "state/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"
#include "state/profile_stamp.h"

namespace zerin::state {
namespace {

// Expected outcome: "" for success; a text ending in "*" matches as a prefix.
void expectOutcome(const Status& s, const std::string& want) {
  if (want.empty()) {
    EXPECT_TRUE(s) << s.error().text();
    return;
  }
  ASSERT_FALSE(s) << "expected " << want;
  // rfind with start 0 only tries position 0, so a result of 0 means the message starts with the
  // prefix.
  if (want.back() == '*') {
    EXPECT_EQ(s.error().text().rfind(want.substr(0, want.size() - 1), 0), 0u) << s.error().text();
  } else {
    EXPECT_EQ(s.error().text(), want);
  }
}

// Drops the document so decode results can share expectOutcome with the Status checks.
Status decodeStatus(std::string_view text) {
  auto d = decode(text);
  if (!d) return std::unexpected(d.error());
  return {};
}

// The ranking shown: blank input is EOF, null beats trailing text, a top-level non-object is a
// decode failure even with junk after it ("[] x"), a second object is trailing JSON, and anything
// else after the object is trailing data.
TEST(Decode, OutcomesAndMessages) {
  struct Case {
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"{}", ""},
      {"{\"a\":1}\n  \n\t ", ""},
      {"", "decode state: EOF"},
      {"  \n\t ", "decode state: EOF"},
      {"null", "state must be a JSON object"},
      {" null {}", "state must be a JSON object"},
      {"[]", "decode state: *"},
      {"[] x", "decode state: *"},
      {"\"text\"", "decode state: *"},
      {"12", "decode state: *"},
      {"true", "decode state: *"},
      {"{\"a\":", "decode state: *"},
      {"{} {}", "state contains trailing JSON"},
      {"{}x", "state contains trailing data: *"},
      {"{} }", "state contains trailing data: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    expectOutcome(decodeStatus(c.input), c.want);
  }
}

TEST(Decode, LaterDuplicateWinsAndInvalidUtf8BecomesReplacement) {
  // The second "a" replaces the first, and the invalid byte 0xFF becomes U+FFFD, whose UTF-8 is EF
  // BF BD.
  auto d = decode("{\"a\":1,\"a\":\"two\",\"b\":\"x\xff y\"}");
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(d->find("a")->stringValue(), "two");
  EXPECT_EQ(d->find("b")->stringValue(), "x\xEF\xBF\xBD y");
}

TEST(Integer, AcceptsOnlyPlainSigned64BitIntegers) {
  struct Case {
    std::string json;
    std::optional<int64_t> want;
  };
  // Both ends of the 64-bit range are accepted and one step past either is refused. Fraction and
  // exponent forms are refused even when the value is whole, and so is every non-number kind.
  const Case cases[] = {
      {"33", 33},
      {"-0", 0},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      {"33.0", std::nullopt},
      {"3.3e1", std::nullopt},
      {"1e2", std::nullopt},
      {"\"33\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[33]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Each value is wrapped in an object because decode accepts nothing else.
    auto doc = decode("{\"v\":" + c.json + "}");
    ASSERT_TRUE(doc);
    EXPECT_EQ(integer(doc->find("v")), c.want);
  }
  EXPECT_EQ(integer(nullptr), std::nullopt);
}

// Ids c0, c1... and names n0, n1... are all distinct and no server is set, so only the count can
// break a rule; characters(2) gives [{"id":"c0","name":"n0"},{"id":"c1","name":"n1"}].
std::string characters(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    out += "{\"id\":\"c" + std::to_string(i) + "\",\"name\":\"n" + std::to_string(i) + "\"}";
  }
  return out + "]";
}

TEST(Validate, RulesInOrder) {
  struct Case {
    std::string json;
    std::string want;
  };
  // Only an upper bound applies to the version, so 0 and -5 pass. Ids are compared exactly: " " is
  // accepted, and "a" and "A" are different. Names and servers are trimmed and lower-cased only to
  // find duplicates.
  const Case cases[] = {
      {"{}", "schemaVersion is missing or invalid"},
      {R"({"schemaVersion":33,"characters":[]})", ""},
      {R"({"schemaVersion":34,"characters":[]})", "unsupported future schemaVersion 34"},
      {R"({"schemaVersion":0,"characters":[]})", ""},
      {R"({"schemaVersion":-5,"characters":[]})", ""},
      {R"({"schemaVersion":33.0,"characters":[]})", "schemaVersion is missing or invalid"},
      {R"({"schemaVersion":"33","characters":[]})", "schemaVersion is missing or invalid"},
      {R"({"schemaVersion":true,"characters":[]})", "schemaVersion is missing or invalid"},
      // The version is checked before the characters.
      {R"({"schemaVersion":99})", "unsupported future schemaVersion 99"},
      {R"({"schemaVersion":33})", "characters must be an array"},
      {R"({"schemaVersion":33,"characters":{}})", "characters must be an array"},
      {R"({"schemaVersion":33,"characters":)" + characters(64) + "}", ""},
      {R"({"schemaVersion":33,"characters":)" + characters(65) + "}",
       "characters may contain at most 64 entries"},
      {R"({"schemaVersion":33,"characters":[{"id":"a","name":"x"},{"id":"b","name":"y"},2]})",
       "characters[2] must be an object"},
      {R"({"schemaVersion":33,"characters":[{"id":7,"name":"x"}]})",
       "characters[0] requires id and name"},
      {R"({"schemaVersion":33,"characters":[{"id":"a","name":""}]})",
       "characters[0] requires id and name"},
      {R"({"schemaVersion":33,"characters":[{"id":" ","name":"x"}]})", ""},
      {R"({"schemaVersion":33,"characters":[{"id":"a","name":"x"},{"id":"A","name":"y"}]})", ""},
      {R"({"schemaVersion":33,"characters":[{"id":"a","name":"x"},{"id":"a","name":"y"}]})",
       "duplicate character id \"a\""},
      {R"({"schemaVersion":33,"characters":[{"id":"1","name":"Kim","server":"Siel"},)"
       R"({"id":"2","name":" kim ","server":"SIEL "}]})",
       "duplicate character on same server \"SIEL \"/\" kim \""},
      {R"({"schemaVersion":33,"characters":[{"id":"1","name":"Kim","server":"Siel"},)"
       R"({"id":"2","name":"Kim","server":"Zikel"}]})",
       ""},
      {R"({"schemaVersion":33,"characters":[{"id":"1","name":"Kim"},{"id":"2","name":"Kim"}]})",
       "duplicate character on same server \"\"/\"Kim\""},
      // Unicode case folding and Hangul, which has no case, quoted as it is.
      {R"({"schemaVersion":33,"characters":[{"id":"1","name":"ΣΟΦΙΑ","server":"시엘"},)"
       R"({"id":"2","name":"σοφια","server":" 시엘"}]})",
       "duplicate character on same server \" 시엘\"/\"σοφια\""},
      {R"({"schemaVersion":33,"characters":[{"id":"1","name":"김","server":"시엘"},)"
       R"({"id":"2","name":"김","server":"지켈"}]})",
       ""},
      // A server that is not text counts as empty.
      {R"({"schemaVersion":33,"characters":[{"id":"1","name":"a","server":5},)"
       R"({"id":"2","name":"A"}]})",
       "duplicate character on same server \"\"/\"A\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 120));
    auto doc = decode(c.json);
    ASSERT_TRUE(doc) << doc.error().text();
    expectOutcome(validate(*doc), c.want);
  }
  // A default Document is null, which decode can never produce, so it is built directly.
  expectOutcome(validate(Document()), "state is nil");
}

// The stamp checks the character list with its own limit message, then replaces whatever
// `profile` member the document held; a refused document keeps its own.
TEST(ProfileStamp, ChecksTheCharacterListThenReplacesTheProfile) {
  const paths::Profile active{"local-default", "기본 프로필", "owner", "2025-01-01T00:00:00Z"};
  // The stamp's members are in ascending byte order, as the compact writer emits them, with values
  // taken from active.
  const std::string stamp =
      R"("profile":{"createdAt":"2025-01-01T00:00:00Z","label":"기본 프로필",)"
      R"("profileId":"local-default","role":"owner"})";
  struct Case {
    std::string json;
    std::string want;  // the document afterwards, or the error
    bool ok;
  };
  // A text profile and a foreign profile object are both replaced whole, so "extra" is dropped,
  // while 1.50 keeps its text. Over 64 entries, the stamp's own limit message is returned rather
  // than validate's.
  const Case cases[] = {
      {R"({"characters":[],"profile":"mine","x":1.50})",
       R"({"characters":[],)" + stamp + R"(,"x":1.50})", true},
      {R"({"characters":[],"profile":{"profileId":"other","extra":1}})",
       R"({"characters":[],)" + stamp + "}", true},
      {R"({"characters":)" + characters(64) + "}", "", true},
      {R"({"characters":)" + characters(65) + R"(,"profile":null})",
       "캐릭터는 최대 64명까지 저장할 수 있습니다", false},
      {R"({"characters":{},"profile":null})", "characters must be an array", false},
      {R"({"profile":null})", "characters must be an array", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 80));
    auto doc = decode(c.json);
    ASSERT_TRUE(doc);
    // Captured so a refused document can be shown unchanged afterwards, including its null
    // profile.
    const std::string before = json::write(*doc, json::Style::kCompact);
    auto s = enforceProfile(*doc, active);
    ASSERT_EQ(s.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(s.error().text(), c.want);
      EXPECT_EQ(s.error().kind(), ErrorKind::kInvalid);
      EXPECT_EQ(json::write(*doc, json::Style::kCompact), before);
    } else if (!c.want.empty()) {
      EXPECT_EQ(json::write(*doc, json::Style::kCompact), c.want);
    }
  }
}

TEST(Encode, StoredForm) {
  auto doc = decode(R"({"schemaVersion":33,"characters":[]})");
  ASSERT_TRUE(doc);
  auto bytes = encode(*doc);
  ASSERT_TRUE(bytes);
  // Two-space indentation, members sorted, and one trailing line feed.
  EXPECT_EQ(*bytes, "{\n  \"characters\": [],\n  \"schemaVersion\": 33\n}\n");

  doc =
      decode(R"({"schemaVersion":33,"characters":[],"n":[1.50,1.0,1e3,-0,)"
             R"(123456789012345678901234567890],"s":"<b>&","k":"이름","z":{},"a":{"y":1,"x":2}})");
  ASSERT_TRUE(doc);
  bytes = encode(*doc);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"a\": {\n    \"x\": 2,\n    \"y\": 1\n  },\n"
            "  \"characters\": [],\n"
            "  \"k\": \"이름\",\n"
            "  \"n\": [\n    1.50,\n    1.0,\n    1e3,\n    -0,\n"
            "    123456789012345678901234567890\n  ],\n"
            "  \"s\": \"\\u003cb\\u003e\\u0026\",\n"
            "  \"schemaVersion\": 33,\n"
            "  \"z\": {}\n"
            "}\n");
  // What is written reads back as the same document.
  auto again = decode(*bytes);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again == *doc);
}

TEST(Encode, InvalidDocumentGivesRuleMessageAndNoBytes) {
  // 34 is one above kNewestSchemaVersion.
  auto doc = decode(R"({"schemaVersion":34,"characters":[]})");
  ASSERT_TRUE(doc);
  auto bytes = encode(*doc);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().text(), "unsupported future schemaVersion 34");
}

}  // namespace
}  // namespace zerin::state

namespace zerin::state {
namespace {

TEST(Assets, InitialStateIsAnEmptyDocumentAtTheNewestVersionInStoredForm) {
  const std::string text = zerin::testing::readFile(ZERIN_ASSETS_DIR "/initial_state.json");
  auto doc = decode(text);
  ASSERT_TRUE(doc) << doc.error().text();
  ASSERT_TRUE(validate(*doc));
  EXPECT_EQ(integer(doc->find("schemaVersion")), kNewestSchemaVersion);
  EXPECT_EQ(doc->find("characters")->size(), 0u);
  // The asset must be byte-identical to its own encoding, so rewriting it changes nothing.
  EXPECT_EQ(*encode(*doc), text);
}

TEST(Assets, ReferenceDataListsEveryServerWithItsRaceAndTheNineClasses) {
  auto ref = json::read(zerin::testing::readFile(ZERIN_ASSETS_DIR "/owner_reference_data.json"));
  ASSERT_TRUE(ref);
  const json::Value* servers = ref->find("servers");
  ASSERT_NE(servers, nullptr);
  ASSERT_EQ(servers->size(), 42u);
  // Indexed by race digit; slot 0 stays unused.
  int perRace[3] = {0, 0, 0};
  for (const json::Value& s : servers->elements()) {
    std::string_view race = s.find("race")->stringValue();
    std::string_view id = s.find("id")->stringValue();
    ASSERT_TRUE(race == "1" || race == "2");
    EXPECT_EQ(id.substr(0, 1), race);  // identifiers 1001.. are one race, 2001.. the other
    ++perRace[race[0] - '0'];
  }
  // 42 servers split evenly, 21 per race.
  EXPECT_EQ(perRace[1], 21);
  EXPECT_EQ(perRace[2], 21);
  EXPECT_EQ(ref->find("classes")->size(), 9u);
}

}  // namespace
}  // namespace zerin::state
