/*
 * Tests the lookup contract: the report's JSON keys and time stamp, the profile address rule, and
 * the worker command line. The command line is tested both alone and as a round trip from
 * formatCommandLine to parseCommandLine. The two table-driven tests mark each case with
 * SCOPED_TRACE, so a failure names its input.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "lookup/contract/command_line.h"
#include "lookup/contract/official_site.h"
#include "lookup/contract/report.h"

namespace zerin::lookup {
namespace {

// A default Report writes exactly these keys, in this order, with empty or zero values. The
// optional userAgent, stableCount and networkUrls are absent.
TEST(ReportTest, EmptyReportKeepsTheAlwaysPresentKeysInOrder) {
  Report r;
  EXPECT_EQ(json::writeRecord(r, json::Style::kIndented),
            "{\n  \"ok\": false,\n  \"state\": \"\",\n  \"name\": \"\",\n  \"server\": \"\",\n"
            "  \"serverId\": \"\",\n  \"race\": \"\",\n  \"raceName\": \"\",\n  \"job\": \"\",\n"
            "  \"jobSource\": \"\",\n  \"level\": 0,\n  \"itemLevel\": 0,\n"
            "  \"combatPowerRaw\": 0,\n  \"profileUrl\": \"\",\n  \"generatedAt\": \"\"\n}");
  // Once set, the three optional keys appear side by side in the compact text, in this order.
  r.userAgent = "UA";
  r.stableCount = 3;
  r.networkUrls = {"https://a/1"};
  std::string text = json::writeRecord(r, json::Style::kCompact);
  EXPECT_NE(text.find("\"userAgent\":\"UA\",\"stableCount\":3,\"networkUrls\":[\"https://a/1\"]"),
            std::string::npos)
      << text;
}

// The pattern allows a fraction of one to nine digits that does not end in 0, then either Z or an
// offset. The second stamp must leave a time set beforehand unchanged.
TEST(ReportTest, StampSetsLocalTimeOnce) {
  Report r;
  r.stamp();
  EXPECT_TRUE(std::regex_match(
      r.generatedAt,
      std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?(Z|[+-]\d\d:\d\d))")))
      << r.generatedAt;
  r.generatedAt = "2025-03-14T09:30:05.123+09:00";
  r.stamp();
  EXPECT_EQ(r.generatedAt, "2025-03-14T09:30:05.123+09:00");
}

// Accepted addresses come back trimmed, without their fragment and with the scheme in lower case.
// Refusals fall under the host rule: plain http, any port (even 443), user information, a host in
// other letter case, or no scheme or authority. Or they fall under the route rule: another
// server's ID, or the ID without its trailing slash.
TEST(AddressTest, ProfileAddressMustBeOfficialAndOnTheServerRoute) {
  const std::string official = "PLAYNC profile URL must be an official HTTPS URL";
  const std::string route = "PLAYNC profile URL server route does not match";
  // want is the normalized address when ok, else the exact error text.
  struct Case {
    std::string url;
    std::string want;  // the address to open, or the error text
    bool ok;
  } cases[] = {
      {"https://aion2.plaync.com/ko-kr/characters/2003/abc",
       "https://aion2.plaync.com/ko-kr/characters/2003/abc", true},
      {"  https://aion2.plaync.com/ko-kr/profile/character/2003/x?tab=1#top ",
       "https://aion2.plaync.com/ko-kr/profile/character/2003/x?tab=1", true},
      {"HTTPS://aion2.plaync.com/ko-kr/characters/2003/",
       "https://aion2.plaync.com/ko-kr/characters/2003/", true},
      {"http://aion2.plaync.com/ko-kr/characters/2003/abc", official, false},
      {"https://aion2.plaync.com:443/ko-kr/characters/2003/abc", official, false},
      {"https://user@aion2.plaync.com/ko-kr/characters/2003/abc", official, false},
      {"https://AION2.plaync.com/ko-kr/characters/2003/abc", official, false},
      {"https://evil.example/ko-kr/characters/2003/abc", official, false},
      {"/ko-kr/characters/2003/abc", official, false},
      {"https://aion2.plaync.com/ko-kr/characters/2004/abc", route, false},
      {"https://aion2.plaync.com/ko-kr/characters/2003", route, false},
      {"https://aion2.plaync.com/ko-kr/characters/index?keyword=a", route, false},
      // Read as a browser reads an address bar: raw text in the path is taken, escaped.
      {"https://aion2.plaync.com/ko-kr/characters/2003/아 |x",
       "https://aion2.plaync.com/ko-kr/characters/2003/%EC%95%84%20%7Cx", true},
      {"https://aion2.plaync.com/ko-kr%2Fcharacters%2F2003%2Fx",
       "https://aion2.plaync.com/ko-kr%2Fcharacters%2F2003%2Fx", true},
      {"https://aion2.plaync.com/ko-kr/characters/2003/%zz", official, false},
      {"https://aion2.plaync.com/ko-kr/characters/2003/a\nb", official, false},
      {"https://aion2.plaync.com:/ko-kr/characters/2003/abc", official, false},
      {"https://aion2.plaync.com:12a/ko-kr/characters/2003/abc", official, false},
      {"https://aion2 .plaync.com/ko-kr/characters/2003/abc", official, false},
      {"https://aion2%2Eplaync.com/ko-kr/characters/2003/abc", official, false},
      {"https:aion2.plaync.com/ko-kr/characters/2003/abc", official, false},
      {"//aion2.plaync.com/ko-kr/characters/2003/abc", official, false},
      {"", official, false},
  };
  // Every case is checked against server ID 2003. ASSERT_EQ on the outcome ends the case before
  // the wrong side of the Result is read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = validateOfficialProfileURL(c.url, "2003");
    ASSERT_EQ(got.has_value(), c.ok);
    // Raw non-ASCII text, the blank and '|' come back as percent escapes. Encoded slashes pass the
    // route check yet stay encoded in the result. "%zz", a newline, a blank or escaped dot in the
    // host, and an empty or non-numeric port are all refused.
    EXPECT_EQ(c.ok ? *got : got.error().text(), c.want);
  }
}

// Each parsed case is compared as one joined string,
// name|server|serverId|race|raceName|timeout|output. The first case, with only --output, therefore
// shows every default and an empty name.
TEST(CommandLineTest, FlagsDefaultsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit;  // -1: parsed
    std::string check;
  } cases[] = {
      {{"--output=/r.json"}, -1, "|트리니엘|2003|2|마족|120|/r.json"},
      {{"-name", "홍길동", "--server=이스라펠", "-server-id=1001", "--race", "1", "-race-name=천족",
        "--timeout=30", "--output", "o"},
       -1,
       "홍길동|이스라펠|1001|1|천족|30|o"},
      {{"--name=a", "rest", "--name=b"}, -1, "a|트리니엘|2003|2|마족|120|"},
      {{"--name=a", "--", "--name=b"}, -1, "a|트리니엘|2003|2|마족|120|"},
      {{"--timeout=-5"}, -1, "|트리니엘|2003|2|마족|-5|"},
      {{"--timeout=abc"}, 2, "invalid value \"abc\" for flag -timeout: parse error"},
      {{"--timeout=1.5"}, 2, "invalid value \"1.5\" for flag -timeout: parse error"},
      {{"--colour=red"}, 2, "flag provided but not defined: -colour"},
      {{"--output"}, 2, "flag needs an argument: -output"},
      {{"---output=x"}, 2, "bad flag syntax: ---output=x"},
      {{"-h"}, 0, "Usage of kestral:"},
      {{"--help"}, 0, "  -race-name string\n    \trace name (default \"마족\")\n"},
  };
  // The second case mixes all four option forms. The third and fourth stop at "rest" and "--", so
  // the later --name=b is never read. A negative timeout is accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    auto got = parseCommandLine(c.args);
    if (c.exit < 0) {
      ASSERT_TRUE(std::holds_alternative<CommandLine>(got));
      const CommandLine& cl = std::get<CommandLine>(got);
      EXPECT_EQ(cl.name + "|" + cl.server + "|" + cl.serverId + "|" + cl.race + "|" + cl.raceName +
                    "|" + std::to_string(cl.timeoutSeconds) + "|" + cl.output,
                c.check);
      EXPECT_FALSE(cl.visible);
    } else {
      ASSERT_TRUE(std::holds_alternative<CommandLineExit>(got));
      const CommandLineExit& e = std::get<CommandLineExit>(got);
      EXPECT_EQ(e.exitCode, c.exit);
      EXPECT_NE(e.text.find(c.check), std::string::npos) << e.text;
      EXPECT_NE(e.text.find("  -timeout int\n    \ttimeout seconds (default 120)\n"),
                std::string::npos);
    }
  }
}

// The host writes the command line and the worker reads it from the same table: whatever the host
// asks for arrives unchanged, and the profile address is passed only when there is one.
TEST(CommandLineTest, WhatTheHostWritesTheWorkerReads) {
  CommandLine sent;
  // The name holds a blank and '='. Both survive because the value starts after the first '=' of
  // the argument.
  static_cast<Identity&>(sent) = {"이름 =x", "이스라펠", "2001", "2", "마족", ""};
  sent.dataPath = "/tmp/a b/webview2";
  sent.output = "/tmp/a b/result.json";
  sent.timeoutSeconds = 120;
  // The empty job is still written as "--job=", while the empty profile address is left out, which
  // gives nine arguments.
  std::vector<std::string> args = formatCommandLine(sent);
  EXPECT_EQ(args, (std::vector<std::string>{"--name=이름 =x", "--job=", "--server=이스라펠",
                                            "--server-id=2001", "--race=2", "--race-name=마족",
                                            "--data-path=/tmp/a b/webview2",
                                            "--output=/tmp/a b/result.json", "--timeout=120"}));
  sent.profileUrl = "https://aion2.plaync.com/ko-kr/characters/2001/x";
  args = formatCommandLine(sent);
  // Once an address is set, it is added as the tenth and last argument.
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(args.back(), "--profile-url=" + sent.profileUrl);

  auto got = parseCommandLine(args);
  ASSERT_TRUE(std::holds_alternative<CommandLine>(got));
  const CommandLine& read = std::get<CommandLine>(got);
  // Comparing the identities as JSON checks all six fields in one assertion.
  EXPECT_EQ(json::writeRecord(static_cast<const Identity&>(read), json::Style::kCompact),
            json::writeRecord(static_cast<const Identity&>(sent), json::Style::kCompact));
  EXPECT_EQ(read.dataPath, sent.dataPath);
  EXPECT_EQ(read.output, sent.output);
  EXPECT_EQ(read.timeoutSeconds, sent.timeoutSeconds);
  EXPECT_EQ(read.profileUrl, sent.profileUrl);
}

}  // namespace
}  // namespace zerin::lookup
