// The validation run of the host in its real window, on a desktop of its own: zerin started with
// the -ci-* options drives its interface, writes its report, capture and marker files and ends by
// itself. The files are read back here as a CI job reads them.

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "desktop.h"
#include "test_support.h"

namespace zerin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Default wait for a run to end by itself; the test whose interface never becomes ready waits this
// plus kReadinessLimit, because the readiness wait runs out before the run can end.
constexpr auto kRunLimit = 120s;
// How long the validation script waits for the interface to become ready.
constexpr auto kReadinessLimit = 120s;

// The report's keys, in the order the file lists them.
const std::vector<std::string> kReportKeys = {
    "ok",         "role",         "version",    "uiReady",       "manualButton", "corridor",
    "bus",        "persistence",  "liveLookup", "capture",       "window",       "goos",
    "goarch",     "generatedAt",  "exitButton", "refreshNotice", "bus10",        "devaDynamic",
    "manualSafe", "busTwoColumn", "devaDrag",   "character64",   "windowCycle",  "error"};

// The keys at the top level of an indented JSON object, in the order of the text.
std::vector<std::string> topLevelKeys(const std::string& text) {
  // Collects only keys indented by exactly two spaces: a nested key such as "\n    \"x\"" has a
  // space, not a quote, after the first two spaces, so it never matches.
  std::vector<std::string> keys;
  size_t at = 0;
  // For "{\n  \"ok\": true,\n  \"window\": {\n    \"x\": 1}" this yields ["ok", "window"].
  while ((at = text.find("\n  \"", at)) != std::string::npos) {
    // Skips the newline, the two spaces and the opening quote, so `at` points at the key's first
    // character.
    at += 4;
    keys.push_back(text.substr(at, text.find('"', at) - at));
  }
  return keys;
}

// `keys` appear in the record's order, each at most once.
bool inRecordOrder(const std::vector<std::string>& keys) {
  // Each search starts just past the previous match, so a repeated or out-of-order key fails,
  // while keys may be absent.
  size_t next = 0;
  for (const std::string& k : keys) {
    // For ["ok", "bus", "role"]: "ok" is found at 0 (next 1), "bus" at 6 (next 7), and "role" is
    // not found from 7 on, so the result is false.
    auto it = std::find(kReportKeys.begin() + next, kReportKeys.end(), k);
    if (it == kReportKeys.end()) return false;
    next = it - kReportKeys.begin() + 1;
  }
  // An empty list passes.
  return true;
}

// The names this machine's system and processor go by in reports.
std::pair<std::string, std::string> machineNames() {
  utsname u{};
  ::uname(&u);
  // Machine names other than the two mapped below pass through unchanged; the system name is
  // always "linux".
  std::string arch = u.machine;
  if (arch == "x86_64") arch = "amd64";
  if (arch == "aarch64") arch = "arm64";
  return {"linux", arch};
}

// True only for a present boolean true; a missing key, null, 1 or "true" all count as false.
bool flag(const json::Value& report, const char* key) {
  const json::Value* v = report.find(key);
  return v && v->isBool() && v->boolValue();
}

std::string text(const json::Value& report, const char* key) {
  // A missing key gives "", so comparisons against an expected text fail instead of crashing.
  const json::Value* v = report.find(key);
  return v ? std::string(v->stringValue()) : "";
}

bool ownerOnly(const fs::path& p) {
  // Exact equality: any group or other bit, or owner execute, makes this false.
  return fs::status(p).permissions() == (fs::perms::owner_read | fs::perms::owner_write);
}

// A document of `n` characters c-01, c-02 ...
std::string roster(int n) {
  // A data document written before the host starts, so the host loads it as the stored characters.
  std::string doc = R"({"schemaVersion":33,"characters":[)";
  for (int i = 1; i <= n; ++i) {
    // Zero-pads to two digits: 7 gives "c-07", 12 gives "c-12".
    std::string id = (i < 10 ? "c-0" : "c-") + std::to_string(i);
    doc += (i > 1 ? "," : "") + std::string(R"({"id":")") + id + R"(","name":"캐릭)" + id +
           R"(","server":"시엘","job":"검성","main":)" + (i == 1 ? "true" : "false") +
           R"(,"equipment":[],"weekly":{"expeditionUsed":1}})";
  }
  // Closes the array and the object; n = 0 gives an empty characters array.
  return doc + "]}";
}

class ValidationTest : public ::testing::Test {
 protected:
  // Installs the real pages first; usePage later overwrites the installed ZERIN.html for tests
  // that need a page of their own.
  ValidationTest() { installWebFiles(base_.path()); }

  TestDesktop& desktop() {
    // Created lazily at 1920x1080, so a test may set desktop_ to another size before the first
    // start.
    if (!desktop_) desktop_ = std::make_unique<TestDesktop>(1920, 1080);
    return *desktop_;
  }
  void usePage(const std::string& html) { writeFile(base_ / "web/ZERIN.html", html); }
  // The data document in the data root's local-default profile; tests write it before a start or
  // read it after an exit.
  std::string dataFile() { return scratch_ / "root/profiles/local-default/data.json"; }

  std::unique_ptr<WindowedHost> start(const std::vector<std::string>& args,
                                      std::map<std::string, std::optional<std::string>> env = {}) {
    // base_ is the installation and scratch_ the data root; calling desktop() here creates the
    // default desktop if no test has made one.
    return std::make_unique<WindowedHost>(desktop(), base_.path(), scratch_, env, args);
  }

  // Waits for the run to end by itself with status 0; its report, after checking the file's form.
  json::Value finished(WindowedHost& host, const std::string& reportPath,
                       std::chrono::seconds limit = kRunLimit) {
    // EXPECT rather than ASSERT, so the report is still read and checked after a bad exit status.
    EXPECT_EQ(host.waitForExit(limit), 0) << host.stderrText();
    std::string file = readFile(reportPath);
    // The file's form is checked on its text, because parsing would lose both key order and
    // indentation.
    EXPECT_TRUE(inRecordOrder(topLevelKeys(file))) << file;
    // The file must end in a newline and begin "{\n  ", the two-space indentation topLevelKeys
    // relies on.
    EXPECT_TRUE(!file.empty() && file.back() == '\n' && file.compare(0, 4, "{\n  ") == 0) << file;
    EXPECT_TRUE(ownerOnly(reportPath));
    json::Value report = parseJSON(file);
    // These members come from the host whatever the page reported, so every test checks them here.
    auto [os, arch] = machineNames();
    EXPECT_EQ(text(report, "goos"), os);
    EXPECT_EQ(text(report, "goarch"), arch);
    EXPECT_EQ(text(report, "version"), ZERIN_VERSION);
    EXPECT_EQ(text(report, "role"), "desktop");
    std::string at = text(report, "generatedAt");
    EXPECT_TRUE(isRfc3339(at) && at.back() == 'Z') << at;
    return report;
  }

  // scratch_ is shared by every start in a test, so placements and data saved by one run are seen
  // by the next.
  ScratchDir base_, scratch_;
  std::unique_ptr<TestDesktop> desktop_;
};

// What a CI job runs: a first run writes the marker, a second expects it; both check the whole
// interface, capture the window, cycle it and leave through the exit button.
TEST_F(ValidationTest, TwoRunsPassEveryCheckAndKeepTheMarker) {
  // Boolean checks only; window, persistence and liveLookup are objects and are checked separately
  // below.
  const char* checks[] = {"ok",       "uiReady",     "manualButton", "corridor",
                          "bus",      "capture",     "exitButton",   "refreshNotice",
                          "bus10",    "devaDynamic", "manualSafe",   "busTwoColumn",
                          "devaDrag", "character64", "windowCycle"};
  // Both runs share scratch_, so run 2 finds the data and window placement run 1 saved; this is
  // why the marker written by run 1 is expected by run 2.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // A directory per run keeps run 1's capture out of run 2's file count.
    const std::string dir = scratch_ / ("run-" + std::to_string(run));
    const std::string reportPath = dir + "/reports/report.json";
    const std::string captures = dir + "/captures";
    auto host = start({"-ci-ui-report", reportPath, "-ci-capture-dir", captures, "-ci-window-cycle",
                       "-ci-exit-button", run == 1 ? "-ci-persist-write" : "-ci-persist-expect",
                       "marker-7"});
    // Read while the window is up, before the run closes it; the capture must match this client
    // size.
    ScreenBox client = desktop().clientSize(host->window());
    json::Value report = finished(*host, reportPath);
    for (const char* key : checks) EXPECT_TRUE(flag(report, key)) << key;
    EXPECT_EQ(report.find("error"), nullptr);
    // Compact output keeps member order, so this also fixes the order expectOk, writeOk.
    EXPECT_EQ(json::write(*report.find("persistence"), json::Style::kCompact),
              R"({"expectOk":true,"writeOk":true})");
    EXPECT_EQ(json::write(*report.find("liveLookup"), json::Style::kCompact),
              R"({"skipped":true})");
    const json::Value& window = *report.find("window");
    EXPECT_TRUE(flag(window, "ok"));
    // Run 1 starts with no saved placement; run 2 gets the one run 1 left.
    EXPECT_EQ(flag(window, "restored"), run == 2) << "the first run found no saved placement";
    EXPECT_EQ(host->stderrText(), "");

    const std::string png = captures + "/owner-main-ui.png";
    std::optional<PngImage> image = readPng(png);
    ASSERT_TRUE(image) << png;
    EXPECT_EQ(image->width, client.width);
    EXPECT_EQ(image->height, client.height);
    // More than 20 distinct colours separates a drawn interface from a blank capture.
    EXPECT_GT(image->colours, 20u) << "the capture is blank";
    EXPECT_TRUE(ownerOnly(png));
    // Exactly one entry: the image, with no leftover temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(captures), fs::directory_iterator()), 1)
        << "no temporary or error file beside the image";
    // artifactPath("x") is used only to find and create the artifact directory before copying.
    fs::create_directories(fs::path(artifactPath("x")).parent_path());
    fs::copy_file(png, artifactPath("validation-run-" + std::to_string(run) + ".png"),
                  fs::copy_options::overwrite_existing);

    std::string marker = readFile(reportPath + ".exit-button");
    ASSERT_FALSE(marker.empty()) << "the exit button did not reach the window";
    EXPECT_EQ(marker.back(), '\n');
    // Drops the newline checked above so the rest can be checked as a UTC time.
    marker.pop_back();
    EXPECT_TRUE(isRfc3339(marker) && marker.back() == 'Z') << marker;
    EXPECT_TRUE(ownerOnly(reportPath + ".exit-button"));

    std::string cycleText = readFile(reportPath + ".window-cycle.json");
    // Unlike the report, this file lists its keys alphabetically.
    EXPECT_EQ(topLevelKeys(cycleText), (std::vector<std::string>{"after", "before", "ok"}));
    json::Value cycle = parseJSON(cycleText);
    EXPECT_TRUE(flag(cycle, "ok"));
    for (const char* reading : {"before", "after"}) {
      const json::Value* r = cycle.find(reading);
      ASSERT_TRUE(r && r->find("savedAt")) << reading;
      // 1054 is the width of the centred default frame seen in the resize cases; both readings
      // carry it.
      EXPECT_EQ(r->find("width")->numberText(), "1054");
      EXPECT_FALSE(flag(*r, "maximized"));
    }
  }
  // Read after both runs; the data file is indented, hence the ": " spacing in the searched texts.
  std::string data = readFile(dataFile());
  EXPECT_NE(data.find(R"("id": "ci-native-persist")"), std::string::npos) << data;
  EXPECT_NE(data.find(R"("name": "marker-7")"), std::string::npos) << data;
}

// The guide is held to the interface's own list of phrases it must never contain, not only to the
// two the run knows by itself.
TEST_F(ValidationTest, TheGuideIsHeldToTheInterfacesExcludedPhrases) {
  const std::string guide = base_ / "web/js/guide_text.js";
  std::string texts = readFile(guide);
  // The insertion point is found by this sentence; if the guide changes, the test stops here
  // rather than inserting at a wrong place.
  const std::string opening = "처음 실행하면 캐릭터 입력 표가 열립니다.";
  size_t at = texts.find(opening);
  ASSERT_NE(at, std::string::npos) << "the guide's first sentence moved; update this test";
  // Confirms the interface's own excluded-phrase list in this file holds the phrase inserted next.
  ASSERT_NE(texts.find("\"자동 백업\""), std::string::npos);
  writeFile(guide, texts.insert(at + opening.size(), " 자동 백업도 됩니다."));
  const std::string reportPath = scratch_ / "report.json";
  auto host = start({"-ci-ui-report", reportPath});
  json::Value report = finished(*host, reportPath);
  // Only manualSafe fails: the button still works, but any failed required check makes ok false
  // with the generic error.
  EXPECT_FALSE(flag(report, "manualSafe"));
  EXPECT_TRUE(flag(report, "manualButton"));
  EXPECT_FALSE(flag(report, "ok"));
  EXPECT_EQ(text(report, "error"), "required native condition failed");
}

// With 64 characters and no marker yet, the marker takes the 64th place.
TEST_F(ValidationTest, MarkerOnAFullRosterTakesTheLastPlace) {
  // Written before start so the host loads exactly 64 characters.
  writeFile(dataFile(), roster(64));
  const std::string reportPath = scratch_ / "report.json";
  auto host = start({"-ci-ui-report", reportPath, "-ci-persist-write", "full"});
  json::Value report = finished(*host, reportPath);
  EXPECT_EQ(json::write(*report.find("persistence"), json::Style::kCompact),
            R"({"expectOk":true,"writeOk":true})");
  json::Value doc = parseJSON(readFile(dataFile()));
  auto characters = doc.find("characters")->elements();
  // Still 64, not 65: the marker replaces c-64 in the last place, and c-63 stays at index 62.
  ASSERT_EQ(characters.size(), 64u);
  EXPECT_EQ(characters[62].find("id")->stringValue(), "c-63");
  EXPECT_EQ(characters[63].find("id")->stringValue(), "ci-native-persist");
  EXPECT_EQ(characters[63].find("name")->stringValue(), "full");
  EXPECT_EQ(characters[63].find("server")->stringValue(), "CI");
}

TEST_F(ValidationTest, ResizePlacesTheWindowAtEightySeventyOrIsIgnored) {
  // Worked cases: on 1920x1080, "1280x720" lands at 80,70. On 1280x768 the same request would
  // overflow (80+1280 > 1280, 70+720 > 768), so it is clamped to x 0 and y 768-720 = 48. The
  // default is centred: (1920-1054)/2 = 433 and (1080-1026)/2 = 27.
  struct Case {
    const char* name;
    ScreenBox screen;
    const char* resize;
    ScreenBox want;
  } cases[] = {
      {"placed", {0, 0, 1920, 1080}, "1280x720", {80, 70, 1280, 720}},
      {"clamped into the work area", {0, 0, 1280, 768}, "1280x720", {0, 48, 1280, 720}},
      {"an upper-case X: the centred default",
       {0, 0, 1920, 1080},
       "1280X720",
       {433, 27, 1054, 1026}},
      {"a zero width: the centred default", {0, 0, 1920, 1080}, "0x720", {433, 27, 1054, 1026}},
  };
  // Starts as an empty box, so the first case always makes a desktop; a new one is made only when
  // the screen size changes.
  ScreenBox screen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!(c.screen == screen)) {
      desktop_ = std::make_unique<TestDesktop>(c.screen.width, c.screen.height);
      screen = c.screen;
    }
    // Removes the placement saved by the previous case's exit, which would otherwise take
    // precedence over -ci-resize.
    fs::remove(placementFile(scratch_));
    auto host = start({"-ci-resize", c.resize});
    EXPECT_EQ(desktop().settledFrame(host->window()), c.want);
    // Without a report path the run does not end by itself, so it is ended through the API.
    EXPECT_EQ(httpPost(host->port(), "/api/exit", "").status, 200);
    EXPECT_EQ(host->waitForExit(), 0) << host->stderrText();
  }
}

// Without a report path nothing is injected and nothing ends the run, whatever else is asked for;
// the capture function is there and takes only its one name.
TEST_F(ValidationTest, WithoutAReportPathNothingIsInjectedAndTheWindowStays) {
  usePage(commandPage(R"(
    if (name === 'globals') {
      return [typeof window.__ZERIN_NATIVE_CI, typeof window.zerinNativeReport,
              typeof window.zerinNativeCapture];
    }
    if (name === 'captureOther') return await zerinNativeCapture('other');
    if (name === 'captureMain') return await zerinNativeCapture('owner-main-ui');
    if (name === 'captureNumber') return await zerinNativeCapture(1);
    return 'unknown command';
  )"));
  const std::string captures = scratch_ / "captures";
  // Every CI option except -ci-ui-report, plus a one-second watchdog that must not fire.
  auto host = start(
      {"-ci-capture-dir", captures, "-ci-window-cycle", "-ci-exit-button", "-ci-persist-write",
       "never", "-ci-live-name", "단일용사", "-ci-live-server", "트리니엘", "-ci-add-to-profile"},
      {{"ZERIN_CI_WATCHDOG_SECONDS", "1"}});
  host->window();
  // Without a report path, the CI marker and report function are absent; only the capture function
  // is defined.
  EXPECT_EQ(json::write(runPageCommand(*host, "globals"), json::Style::kCompact),
            R"(["undefined","undefined","function"])");
  // Another name answers false and writes nothing, which the empty directory below confirms.
  EXPECT_EQ(json::write(runPageCommand(*host, "captureOther"), json::Style::kCompact), "false");
  EXPECT_EQ(json::write(runPageCommand(*host, "captureNumber"), json::Style::kCompact),
            R"("rejected: zerinNativeCapture takes one text")");
  EXPECT_TRUE(fs::is_empty(captures)) << "nothing written for another name";
  EXPECT_EQ(json::write(runPageCommand(*host, "captureMain"), json::Style::kCompact), "true");
  // The capture is written after the call answers, so the test polls for the file.
  EXPECT_TRUE(waitUntil([&] { return readPng(captures + "/owner-main-ui.png").has_value(); }));

  // Four seconds, well past the one-second watchdog, which would have ended a reporting run.
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(host->running()) << "no watchdog without a report path";
  // -ci-persist-write had no effect: no marker character was stored.
  EXPECT_EQ(readFile(dataFile()).find("ci-native-persist"), std::string::npos);
  EXPECT_EQ(httpPost(host->port(), "/api/exit", "").status, 200);
  EXPECT_EQ(host->waitForExit(), 0) << host->stderrText();
}

// A page that reports by itself: whatever it sends becomes a report, with the host's own members.
TEST_F(ValidationTest, WhatThePageReportsIsWrittenWithTheHostsMembers) {
  struct Case {
    const char* name;
    const char* report;
    const char* error;
    bool ok;
  } cases[] = {
      {"not JSON", "{oops", "invalid character 'o' looking for beginning of object key string",
       false},
      {"keys in any case, foreign keys and a window of its own",
       R"({"OK":true,"Bus":true,"window":{"x":9999,"restored":true},"goos":"page","extra":1})", "",
       true},
  };
  // Case 1 gives the parser's error text and ok false. Case 2 shows that upper-case keys like "OK"
  // and "Bus" count as ok and bus, the page's window is replaced by the host's, goos is
  // overwritten and "extra" is dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    usePage(std::string(
                "<!doctype html><meta charset=utf-8><p>reporting</p><script>zerinNativeReport(") +
            json::write(json::Value::string(c.report), json::Style::kCompact) + ")</script>");
    const std::string reportPath = scratch_ / (std::string(c.name) + ".json");
    // No saved placement, so window.restored must come from the host as false.
    fs::remove(placementFile(scratch_));
    auto host = start({"-ci-ui-report", reportPath});
    ScreenBox frame = desktop().frame(host->window());
    json::Value report = finished(*host, reportPath);
    EXPECT_EQ(text(report, "error"), c.error);
    EXPECT_EQ(flag(report, "ok"), c.ok);
    EXPECT_EQ(flag(report, "bus"), c.ok);
    EXPECT_TRUE(report.find("persistence")->isNull());
    const json::Value& window = *report.find("window");
    EXPECT_EQ(window.find("x")->numberText(), std::to_string(frame.x));
    EXPECT_FALSE(flag(window, "restored"));
    EXPECT_EQ(readFile(reportPath).find("extra"), std::string::npos);
  }
}

// With a three-second watchdog and a page that never reports, the host writes the report itself.
TEST_F(ValidationTest, TheWatchdogReportsAPageThatNeverReports) {
  usePage("<!doctype html><meta charset=utf-8><p>never ready</p>");
  const std::string reportPath = scratch_ / "report.json";
  auto host = start({"-ci-ui-report", reportPath}, {{"ZERIN_CI_WATCHDOG_SECONDS", "3"}});
  json::Value report = finished(*host, reportPath);
  EXPECT_EQ(text(report, "error"), "native validation watchdog timeout");
  EXPECT_FALSE(flag(report, "ok"));
  EXPECT_FALSE(flag(report, "uiReady"));
  EXPECT_TRUE(report.find("persistence")->isNull());
  EXPECT_TRUE(flag(*report.find("window"), "ok"));
}

// The interface cannot read its document: the run waits the readiness limit (two minutes) and
// reports what the interface shows.
TEST_F(ValidationTest, AnInterfaceThatNeverBecomesReadyReportsItsFatalText) {
  // A truncated document that the interface cannot load, so it never becomes ready.
  writeFile(dataFile(), "{\"characters\": [");
  const std::string reportPath = scratch_ / "report.json";
  auto host = start({"-ci-ui-report", reportPath, "-ci-exit-button"});
  json::Value report = finished(*host, reportPath, kRunLimit + kReadinessLimit);
  const std::string error = text(report, "error");
  // rfind(..., 0) == 0 tests for a prefix; the rest of the text is the load error the interface
  // shows.
  EXPECT_EQ(error.rfind("UI readiness timeout: 저장된 데이터를 불러오지 못했습니다: ", 0), 0u)
      << error;
  EXPECT_FALSE(flag(report, "ok"));
  EXPECT_FALSE(flag(report, "uiReady"));
  EXPECT_FALSE(flag(report, "manualButton"));
  EXPECT_EQ(json::write(*report.find("persistence"), json::Style::kCompact),
            R"({"expectOk":false,"writeOk":false})");
  // The exit button was never pressed, so no marker file exists.
  EXPECT_FALSE(fs::exists(reportPath + ".exit-button"));
}

// A capture directory that cannot be made ends the program through the fatal path.
TEST_F(ValidationTest, ACaptureDirectoryThatCannotBeMadeIsFatal) {
  // A plain file where a parent directory is needed, so creating the capture directory fails.
  writeFile(scratch_ / "occupied", "a file where the directory should go");
  const std::string captures = scratch_ / "occupied/captures";
  auto host = start({"-ci-capture-dir", captures});
  std::optional<XWindow> dialog;
  ASSERT_TRUE(waitUntil(
      [&] { return (dialog = desktop().findWindow(host->pid(), "ZERIN")).has_value(); }, 30s))
      << host->stderrText();
  std::optional<int> status;
  // Return is pressed up to ten times, two seconds apart, until the program ends; status stays
  // empty if it never does.
  for (int i = 0; i < 10 && !status; ++i) {
    desktop().pressReturn(*dialog);
    status = host->waitForExit(2s);
  }
  EXPECT_EQ(status, 1);
  // The message names "occupied", the path component that is a file rather than a directory.
  EXPECT_NE(host->stderrText().find(" ZERIN: create native capture directory: mkdir " +
                                    scratch_ / "occupied" + ": Not a directory\n"),
            std::string::npos)
      << host->stderrText();
}

}  // namespace
}  // namespace zerin::testing
