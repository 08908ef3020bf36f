/*
 * Checks the server table against the reference data file and row by row, the trimmed text named
 * in unknown-server errors, and the class and file-name text rules.
 */
#include "lookup/client/servers.h"

#include <gtest/gtest.h>

#include <set>

#include "base/testing/scratch_dir.h"
#include "json/json.h"

namespace zerin::lookup {
namespace {

// Every server of the interface's reference data, with its identifier, race and race name.
TEST(ServersTest, ContractAgreesWithTheReferenceDataRowForRow) {
  // The reference file is read from the assets directory that the macro fixes at build time.
  auto ref = json::read(zerin::testing::readFile(ZERIN_ASSETS_DIR "/owner_reference_data.json"));
  ASSERT_TRUE(ref);
  const json::Value* servers = ref->find("servers");
  ASSERT_TRUE(servers != nullptr && servers->isArray());
  // Matches the table's 42 rows; each reference row must be found with the same identifier, race
  // and race name.
  ASSERT_EQ(servers->size(), 42u);
  for (const json::Value& s : servers->elements()) {
    std::string_view name = s.find("name")->stringValue();
    SCOPED_TRACE(name);
    auto info = serverContract(name);
    ASSERT_TRUE(info.has_value()) << info.error().text();
    EXPECT_EQ(info->id, s.find("id")->stringValue());
    EXPECT_EQ(info->race, s.find("race")->stringValue());
    EXPECT_EQ(info->raceName, s.find("raceName")->stringValue());
  }
}

// Rows from both ends of each race's range, with names padded by spaces, a tab and a newline.
TEST(ServersTest, RowsAreFoundByTheTrimmedName) {
  struct Row {
    const char* name;
    const char* id;
    const char* race;
    const char* raceName;
  } rows[] = {
      {"시엘", "1001", "1", "천족"},       {"메스람타에다", "1008", "1", "천족"},
      {"포에타", "1021", "1", "천족"},     {"이스라펠", "2001", "2", "마족"},
      {" 트리니엘 ", "2003", "2", "마족"}, {"\t에레슈키갈\n", "2007", "2", "마족"},
      {"이스할겐", "2021", "2", "마족"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto info = serverContract(r.name);
    ASSERT_TRUE(info.has_value()) << info.error().text();
    EXPECT_EQ(info->id, r.id);
    EXPECT_EQ(info->race, r.race);
    EXPECT_EQ(info->raceName, r.raceName);
  }
}

// The message names the trimmed input, empty when only blanks were given; inner spaces are kept
// and prevent a match.
TEST(ServersTest, UnknownServersNameTheTrimmedText) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"트리니엘서버", "지원 서버 계약이 없습니다: 트리니엘서버"},
      {"", "지원 서버 계약이 없습니다: "},
      {"  ", "지원 서버 계약이 없습니다: "},
      {" Trinity ", "지원 서버 계약이 없습니다: Trinity"},
      {"트리 니엘", "지원 서버 계약이 없습니다: 트리 니엘"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = serverContract(c.name);
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error().text(), c.message);
  }
}

// Columns: input, normalizeJob result, normalizeExpectedJob result. A tab inside the name
// survives, while a leading tab and a trailing ideographic space are trimmed.
TEST(ServersTest, JobNormalisation) {
  struct Case {
    const char* in;
    const char* job;
    const char* expected;
  } cases[] = {
      {"검 성", "검성", "검성"},
      {" 마 도 성 ", "마도성", "마도성"},
      {"미입력", "미입력", ""},
      {" 미 입 력 ", "미입력", ""},
      {"", "", ""},
      {"\t검성\u3000", "검성", "검성"},
      {"검\t성", "검\t성", "검\t성"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalizeJob(c.in), c.job);
    EXPECT_EQ(normalizeExpectedJob(c.in), c.expected);
  }
}

// Only slash, backslash and colon change; dots and Hangul pass through.
TEST(ServersTest, SafeFileNameComponent) {
  EXPECT_EQ(safe("a/b\\c:d"), "a_b_c_d");
  EXPECT_EQ(safe("아이온"), "아이온");
  EXPECT_EQ(safe("::"), "__");
  EXPECT_EQ(safe(""), "");
  EXPECT_EQ(safe(".."), "..");
}

}  // namespace
}  // namespace zerin::lookup
