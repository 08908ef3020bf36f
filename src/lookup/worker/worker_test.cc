/*
 * Checks the worker's address escaping, document script, default data path, report writing and
 * exit codes. It also checks, in a real browser engine, that the probe sends a single final
 * report. Files go into scratch directories, and their permission bits are read back with stat.
 */
#include "lookup/worker/worker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// Masks to the permission bits; if stat fails, st stays zeroed and the result is 0.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

std::string readFile(const fs::path& p) { return zerin::testing::readFile(p.string()); }

TEST(AddressTest, SearchAddressEscapesEachValue) {
  // Unreserved characters are kept, the blank becomes '+', and every other byte is
  // percent-escaped, including the three UTF-8 bytes of 가.
  EXPECT_EQ(queryEscape("a b-_.~/+&=가"), "a+b-_.~%2F%2B%26%3D%EA%B0%80");
  EXPECT_EQ(searchAddress("홍 길동", "2", "2003"),
            "https://aion2.plaync.com/ko-kr/characters/index?keyword=%ED%99%8D+%EA%B8%B8%EB%8F%99"
            "&race=2&serverId=2003");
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

TEST(CommandLineTest, DefaultDataPathStaysInsideItsDirectory) {
  fs::path base = fs::temp_directory_path() / "ZERIN-KESTRAL";
  EXPECT_EQ(defaultDataPath("홍길동"), (base / "홍길동").string());
  // Each separator becomes '_', so "../../etc" turns into a single directory named ".._.._etc"; a
  // bare ".." becomes "_".
  EXPECT_EQ(defaultDataPath("../../etc"), (base / ".._.._etc").string());
  EXPECT_EQ(defaultDataPath(".."), (base / "_").string());
  // An empty name adds no level, which leaves the base directory itself.
  EXPECT_EQ(defaultDataPath(""), base.string());
}

// With only --output given, run rejects the missing values before any window opens. workerMain
// still writes the empty report and exits 1.
TEST(WorkerTest, OnlyOutputWritesAnEmptyFailedReportAndExitsOne) {
  TempDir dir;
  fs::path out = dir / "attempt/deeper/result.json";
  std::ostringstream err;
  std::vector<std::string> args = {"--output=" + out.string()};
  EXPECT_EQ(workerMain(args, err), 1);
  EXPECT_EQ(err.str(), "name, serverId and race are required\n");
  std::string text = readFile(out);
  EXPECT_NE(text.find("  \"ok\": false,\n  \"state\": \"\",\n"), std::string::npos) << text;
  // generatedAt stays empty because run's early return hands back an unstamped Report{}.
  EXPECT_NE(text.find("  \"generatedAt\": \"\"\n}\n"), std::string::npos) << text;
  EXPECT_EQ(modeOf(out), 0600u);
  // makeDirs gives every level it creates the mode 0700.
  EXPECT_EQ(modeOf(dir / "attempt"), 0700u);
  EXPECT_EQ(modeOf(dir / "attempt/deeper"), 0700u);

  std::ostringstream err2;
  // Without --output, nothing is run or written, and the exit code is 2.
  EXPECT_EQ(workerMain(std::vector<std::string>{"--name=x"}, err2), 2);
  EXPECT_EQ(err2.str(), "--output is required\n");
}

TEST(WorkerTest, ReportWriteFailuresHaveTheirOwnExitCodes) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  Report r;
  std::ostringstream err;
  // A regular file in the directory path makes makeDirs fail; writeReport prints the system
  // message with the path and returns 4.
  EXPECT_EQ(writeReport(r, (dir / "file/sub/result.json").string(), err), 4);
  EXPECT_NE(err.str().find("/file: Not a directory"), std::string::npos) << err.str();
  fs::create_directories(dir / "taken.json");
  // A directory at the output path makes the atomic write fail, which returns 5.
  EXPECT_EQ(writeReport(r, (dir / "taken.json").string(), err), 5);

  // An existing report is replaced entirely.
  fs::path out = dir / "result.json";
  // The old file is longer than the new report, so writing in place would leave a tail of 'x'. No
  // 'x' remains, which shows the file was replaced whole.
  std::ofstream(out) << std::string(5000, 'x');
  ASSERT_EQ(writeReport(r, out.string(), err), 0);
  EXPECT_EQ(readFile(out).substr(0, 2), "{\n");
  EXPECT_EQ(readFile(out).find('x'), std::string::npos);
}

// A name of only blanks counts as missing once trimmed. Both failures return before any report is
// built, so the report stays empty.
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
  // A data path below a regular file makes directory creation fail, and its error text contains
  // "mkdir ".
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
  // This needs a display. The mixed-case page text is still treated as a blocking page. After 2.5
  // seconds the page calls its own finished binding, which ends the loop, so any report sent after
  // the final one would be recorded.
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
  // The expected class 검성 is passed in the job slot; the blocked report echoes it with jobSource
  // "owner-reference".
  view->addInitScript(documentScript({{"이름", "트리니엘", "2003", "2", "마족", "검성"}, 5000, 3}));
  view->navigate("file://" + html.string());
  view->run();
  // Exactly one call means the probe stayed silent after its final report until the page ended the
  // loop.
  ASSERT_EQ(reports.size(), 1u);
  auto args = json::read(reports[0]);
  ASSERT_TRUE(args && args->isArray() && args->size() == 1);
  // The binding receives the JSON array of the call's arguments, and the report text is its only
  // string element.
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
