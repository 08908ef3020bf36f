#include "lookup/worker/worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/testing/scratch_dir.h"
#include "lookup/contract/official_site.h"
#include "lookup/worker/probe.h"

namespace zerin::lookup {
namespace {

namespace fs = std::filesystem;

// A scratch directory that hands out paths as fs::path.
class TempDir {
 public:
  fs::path operator/(const std::string& s) const { return fs::path(scratch_.path()) / s; }

 private:
  zerin::testing::ScratchDir scratch_;
};

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

std::string readFile(const fs::path& p) { return zerin::testing::readFile(p.string()); }

TEST(ReportTest, EmptyReportKeepsTheAlwaysPresentKeysInOrder) {
  Report r;
  EXPECT_EQ(json::writeRecord(r, json::Style::kIndented),
            "{\n  \"ok\": false,\n  \"state\": \"\",\n  \"name\": \"\",\n  \"server\": \"\",\n"
            "  \"serverId\": \"\",\n  \"race\": \"\",\n  \"raceName\": \"\",\n  \"job\": \"\",\n"
            "  \"jobSource\": \"\",\n  \"level\": 0,\n  \"itemLevel\": 0,\n"
            "  \"combatPowerRaw\": 0,\n  \"profileUrl\": \"\",\n  \"generatedAt\": \"\"\n}");
  r.userAgent = "UA";
  r.stableCount = 3;
  r.networkUrls = {"https://a/1"};
  std::string text = json::writeRecord(r, json::Style::kCompact);
  EXPECT_NE(text.find("\"userAgent\":\"UA\",\"stableCount\":3,\"networkUrls\":[\"https://a/1\"]"),
            std::string::npos)
      << text;
}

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

TEST(AddressTest, SearchAddressEscapesEachValue) {
  EXPECT_EQ(queryEscape("a b-_.~/+&=가"), "a+b-_.~%2F%2B%26%3D%EA%B0%80");
  EXPECT_EQ(searchAddress("홍 길동", "2", "2003"),
            "https://aion2.plaync.com/ko-kr/characters/index?keyword=%ED%99%8D+%EA%B8%B8%EB%8F%99"
            "&race=2&serverId=2003");
}

TEST(AddressTest, ProfileAddressMustBeOfficialAndOnTheServerRoute) {
  const std::string official = "PLAYNC profile URL must be an official HTTPS URL";
  const std::string route = "PLAYNC profile URL server route does not match";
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = validateOfficialProfileURL(c.url, "2003");
    ASSERT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error().text(), c.want);
  }
}

TEST(ProbeScriptTest, DocumentScriptAssignsConfigThenRunsTheEmbeddedProbe) {
  JsConfig config{{"이름<", "트리니엘", "2003", "2", "마족", ""}, 120000, 3};
  std::string script = documentScript(config);
  std::string head =
      "window.__ZERIN_CONFIG={\"name\":\"이름\\u003c\",\"server\":\"트리니엘\",\"serverId\":"
      "\"2003\",\"race\":\"2\",\"raceName\":\"마족\",\"job\":\"\",\"timeoutMs\":120000,"
      "\"stableRequired\":3};\n";
  EXPECT_EQ(script.substr(0, head.size()), head);
  EXPECT_EQ(script.substr(head.size()), probeScript());
  // The probe navigates to the same host that the worker checks addresses against.
  EXPECT_NE(probeScript().find("var OFFICIAL_HOST = '" + std::string(kOfficialHost) + "';"),
            std::string::npos);
}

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
  static_cast<Identity&>(sent) = {"이름 =x", "이스라펠", "2001", "2", "마족", ""};
  sent.dataPath = "/tmp/a b/webview2";
  sent.output = "/tmp/a b/result.json";
  sent.timeoutSeconds = 120;
  std::vector<std::string> args = formatCommandLine(sent);
  EXPECT_EQ(args, (std::vector<std::string>{"--name=이름 =x", "--job=", "--server=이스라펠",
                                            "--server-id=2001", "--race=2", "--race-name=마족",
                                            "--data-path=/tmp/a b/webview2",
                                            "--output=/tmp/a b/result.json", "--timeout=120"}));
  sent.profileUrl = "https://aion2.plaync.com/ko-kr/characters/2001/x";
  args = formatCommandLine(sent);
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(args.back(), "--profile-url=" + sent.profileUrl);

  auto got = parseCommandLine(args);
  ASSERT_TRUE(std::holds_alternative<CommandLine>(got));
  const CommandLine& read = std::get<CommandLine>(got);
  EXPECT_EQ(json::writeRecord(static_cast<const Identity&>(read), json::Style::kCompact),
            json::writeRecord(static_cast<const Identity&>(sent), json::Style::kCompact));
  EXPECT_EQ(read.dataPath, sent.dataPath);
  EXPECT_EQ(read.output, sent.output);
  EXPECT_EQ(read.timeoutSeconds, sent.timeoutSeconds);
  EXPECT_EQ(read.profileUrl, sent.profileUrl);
}

TEST(CommandLineTest, DefaultDataPathStaysInsideItsDirectory) {
  fs::path base = fs::temp_directory_path() / "ZERIN-KESTRAL";
  EXPECT_EQ(defaultDataPath("홍길동"), (base / "홍길동").string());
  EXPECT_EQ(defaultDataPath("../../etc"), (base / ".._.._etc").string());
  EXPECT_EQ(defaultDataPath(".."), (base / "_").string());
  EXPECT_EQ(defaultDataPath(""), base.string());
}

TEST(WorkerTest, OnlyOutputWritesAnEmptyFailedReportAndExitsOne) {
  TempDir dir;
  fs::path out = dir / "attempt/deeper/result.json";
  std::ostringstream err;
  std::vector<std::string> args = {"--output=" + out.string()};
  EXPECT_EQ(workerMain(args, err), 1);
  EXPECT_EQ(err.str(), "name, serverId and race are required\n");
  std::string text = readFile(out);
  EXPECT_NE(text.find("  \"ok\": false,\n  \"state\": \"\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"generatedAt\": \"\"\n}\n"), std::string::npos) << text;
  EXPECT_EQ(modeOf(out), 0600u);
  EXPECT_EQ(modeOf(dir / "attempt"), 0700u);
  EXPECT_EQ(modeOf(dir / "attempt/deeper"), 0700u);

  std::ostringstream err2;
  EXPECT_EQ(workerMain(std::vector<std::string>{"--name=x"}, err2), 2);
  EXPECT_EQ(err2.str(), "--output is required\n");
}

TEST(WorkerTest, ReportWriteFailuresHaveTheirOwnExitCodes) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  Report r;
  std::ostringstream err;
  EXPECT_EQ(writeReport(r, (dir / "file/sub/result.json").string(), err), 4);
  EXPECT_NE(err.str().find("/file: Not a directory"), std::string::npos) << err.str();
  fs::create_directories(dir / "taken.json");
  EXPECT_EQ(writeReport(r, (dir / "taken.json").string(), err), 5);

  // An existing report is replaced entirely.
  fs::path out = dir / "result.json";
  std::ofstream(out) << std::string(5000, 'x');
  ASSERT_EQ(writeReport(r, out.string(), err), 0);
  EXPECT_EQ(readFile(out).substr(0, 2), "{\n");
  EXPECT_EQ(readFile(out).find('x'), std::string::npos);
}

TEST(RunTest, RequiredValuesAndDataDirectoryAreCheckedFirst) {
  TempDir dir;
  Options o;
  o.name = " ";
  o.serverId = "2003";
  o.race = "2";
  RunOutcome got = lookup::run(o);
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->text(), "name, serverId and race are required");
  EXPECT_TRUE(got.report.state.empty());

  std::ofstream(dir / "file") << "x";
  o.name = "a";
  o.dataPath = (dir / "file/engine").string();
  got = lookup::run(o);
  ASSERT_TRUE(got.error);
  EXPECT_NE(got.error->text().find("mkdir "), std::string::npos) << got.error->text();
  EXPECT_TRUE(got.report.generatedAt.empty());
}

}  // namespace
}  // namespace zerin::lookup

namespace zerin::lookup {
namespace {

// The probe in a real engine: one final report, then silence for the rest of the document.
TEST(ProbeScriptTest, SendsOneFinalReportAndThenStaysQuiet) {
  TempDir dir;
  fs::path html = dir / "blocked.html";
  std::ofstream(html) << "<!doctype html><meta charset=utf-8><body><p>aCCess DeNied</p><script>"
                         "setTimeout(function () { finished(); }, 2500);</script></body>";
  platform::WebViewOptions wo;
  wo.dataDirectory = (dir / "engine").string();
  auto view = platform::WebView::create(wo);
  ASSERT_TRUE(view) << "no window (is a display available?)";
  std::vector<std::string> reports;
  ASSERT_TRUE(view->bind("zerinReport", [&](std::string_view args) -> Result<std::string> {
    reports.emplace_back(args);
    return std::string("true");
  }));
  ASSERT_TRUE(view->bind("finished", [&](std::string_view) -> Result<std::string> {
    view->terminate();
    return std::string("true");
  }));
  view->addInitScript(documentScript({{"이름", "트리니엘", "2003", "2", "마족", "검성"}, 5000, 3}));
  view->navigate("file://" + html.string());
  view->run();
  ASSERT_EQ(reports.size(), 1u);
  auto args = json::read(reports[0]);
  ASSERT_TRUE(args && args->isArray() && args->size() == 1);
  auto report = json::readRecord<Report>(args->elements()[0].stringValue());
  ASSERT_TRUE(report);
  EXPECT_EQ(report->state, "blocked");
  EXPECT_EQ(report->error, "official page displayed a blocking/security page");
  EXPECT_EQ(report->job, "검성");
  EXPECT_EQ(report->jobSource, "owner-reference");
  EXPECT_EQ(report->bodyExcerpt, "aCCess DeNied");
  EXPECT_TRUE(report->generatedAt.empty());  // the worker stamps it, not the page
}

}  // namespace
}  // namespace zerin::lookup
