/*
 * Checks the self-validation pieces against fakes: option parsing, the init script, report
 * encoding and decoding, the once-only report with its watchdog and delayed end, the side files,
 * the extension's setup and the capture. ValidationRunTest gives each run a TestClock pause, so
 * every wait is recorded in order and ends only when the test advances the clock. FakeHost stands
 * in for the window with a fixed placement description and counted closes, and FakeView records
 * bindings, init scripts and capture targets. The tests on the run wait for a given number of
 * pauses before acting, so the order of the watchdog and the end is fixed.
 */
#include "validation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "base/testing/scratch_dir.h"
#include "base/testing/test_clock.h"
#include "build_info.h"
#include "ci_capture.h"
#include "platform/process.h"
#include "platform/web_view.h"
#include "testing/host_test_support.h"

namespace zerin::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;

using zerin::testing::readFile;
using zerin::testing::TestClock;
using Pauses = std::vector<std::chrono::milliseconds>;

// A leading plus is accepted and trailing text after the second number is ignored, so "800x600 and
// more" gives 800 by 600. A minus sign, a zero side, an upper-case X, a missing number or a value
// too large to read all give nothing.
TEST(ValidationOptions, ResizeTakesTwoPositiveNumbersAroundALowerCaseX) {
  struct Case {
    const char* text;
    std::optional<std::pair<int64_t, int64_t>> size;
  } cases[] = {
      {"1280x720", std::pair<int64_t, int64_t>{1280, 720}},
      {"800x600 and more", std::pair<int64_t, int64_t>{800, 600}},
      {"+800x600", std::pair<int64_t, int64_t>{800, 600}},
      {"1280X720", std::nullopt},
      {"0x720", std::nullopt},
      {"1280x0", std::nullopt},
      {"-1280x720", std::nullopt},
      {"1280x", std::nullopt},
      {"x720", std::nullopt},
      {"1280*720", std::nullopt},
      {"99999999999999999999x720", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<SavedWindowState> s = validationResize(c.text);
    ASSERT_EQ(s.has_value(), c.size.has_value());
    if (!s) continue;
    // The expected placement is 80, 70, not maximised, with an empty savedAt. Both are compared as
    // compact JSON, so every member must match.
    SavedWindowState want{80, 70, c.size->first, c.size->second, false, ""};
    EXPECT_EQ(json::writeRecord(*s, json::Style::kCompact),
              json::writeRecord(want, json::Style::kCompact));
  }
}

// The options appear with capitalised keys in a fixed order, unset text as "" and the Korean name
// unescaped. Only the exact head and a later mention of zerinNativeReport are checked.
TEST(ValidationOptions, InitScriptCarriesTheOptionsBeforeTheScript) {
  NativeCiOptions o;
  o.reportPath = "/r/report.json";
  o.liveName = "단일용사";
  o.exitButtonTest = true;
  std::string script = validationInitScript(o);
  const std::string head =
      R"(window.__ZERIN_NATIVE_CI={"ReportPath":"/r/report.json","CaptureDir":"","Resize":"",)"
      R"("PersistWrite":"","PersistExpect":"","LiveName":"단일용사","LiveServer":"","LiveJob":"",)"
      R"("AddToProfile":false,"ExitButtonTest":true,"WindowCycle":false};)"
      "\n";
  EXPECT_EQ(script.substr(0, head.size()), head);
  // The search starts after the head, so a match inside the options JSON cannot satisfy it.
  EXPECT_NE(script.find("zerinNativeReport", head.size()), std::string::npos);
}

// Only "3" shortens the delay. Unset, empty, zero, negative, a unit suffix and a fraction all keep
// 480 s.
TEST(ValidationOptions, WatchdogDelayIsShortenedOnlyByAWholeNumberOfSeconds) {
  struct Case {
    std::optional<std::string> value;
    std::chrono::milliseconds want;
  } cases[] = {
      {std::nullopt, 480s}, {"3", 3s},    {"", 480s},    {"0", 480s},
      {"-3", 480s},         {"3s", 480s}, {"1.5", 480s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    ScopedEnv env("ZERIN_CI_WATCHDOG_SECONDS", c.value);
    EXPECT_EQ(validationWatchdogDelay(), c.want);
  }
}

// The record's keys keep their declared order, but the members inside liveLookup and window come
// out sorted (level, name, skipped), and "<" and ">" are escaped. The empty error is left out, and
// false flags are still written.
TEST(ValidationReport, WritesEveryKeyInOrder) {
  NativeCiReport r;
  r.ok = true;
  r.role = "desktop";
  r.version = "1.0.42";
  r.persistence = NativeCiPersistence{true, false};
  r.liveLookup = *json::read(R"({"skipped":false,"name":"가<b>","level":45})");
  r.window = *json::read(R"({"x":80,"ok":true})");
  r.goos = "linux";
  r.goarch = "amd64";
  r.generatedAt = "2025-03-14T09:30:05.5Z";
  r.windowCycle = true;
  EXPECT_EQ(encodeNativeCIReport(r), R"({
  "ok": true,
  "role": "desktop",
  "version": "1.0.42",
  "uiReady": false,
  "manualButton": false,
  "corridor": false,
  "bus": false,
  "persistence": {
    "writeOk": true,
    "expectOk": false
  },
  "liveLookup": {
    "level": 45,
    "name": "가\u003cb\u003e",
    "skipped": false
  },
  "capture": false,
  "window": {
    "ok": true,
    "x": 80
  },
  "goos": "linux",
  "goarch": "amd64",
  "generatedAt": "2025-03-14T09:30:05.5Z",
  "exitButton": false,
  "refreshNotice": false,
  "bus10": false,
  "devaDynamic": false,
  "manualSafe": false,
  "busTwoColumn": false,
  "devaDrag": false,
  "character64": false,
  "windowCycle": true
}
)");
}

// Key case is ignored ("OK", "uiready", "WRITEOK"). Unknown keys are dropped at both levels
// ("unknown", "more"), as are the empty liveLookup and the empty error.
TEST(ValidationReport, ReadsThePageLeniently) {
  NativeCiReport r = decodeNativeCIReport(
      R"({"OK":true,"uiready":true,"Persistence":{"WRITEOK":true,"expectOk":true,"more":1},)"
      R"("liveLookup":{},"busTwoColumn":true,"error":"","unknown":[1,2],"window":{"restored":true}})");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.uiReady);
  EXPECT_TRUE(r.busTwoColumn);
  ASSERT_TRUE(r.persistence);
  EXPECT_TRUE(r.persistence->writeOk && r.persistence->expectOk);
  EXPECT_EQ(r.error, "");
  std::string text = encodeNativeCIReport(r);
  EXPECT_EQ(text.find("liveLookup"), std::string::npos) << "an empty outcome is left out";
  EXPECT_EQ(text.find("unknown"), std::string::npos);
  EXPECT_EQ(text.find("more"), std::string::npos);
  EXPECT_EQ(text.find("\"error\""), std::string::npos);

  // A missing persistence is written as null, not left out as liveLookup is.
  r = decodeNativeCIReport(R"({"ok":false})");
  EXPECT_NE(encodeNativeCIReport(r).find("\"persistence\": null"), std::string::npos);
}

// Every failure, whether bad JSON, empty text ("EOF"), a non-object or a member of the wrong type,
// leaves only the message. A valid "bus":true next to the bad "ok" is discarded too.
TEST(ValidationReport, WhatDoesNotDecodeBecomesTheError) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"x-json", "invalid character 'x' looking for beginning of value"},
      {"", "EOF"},
      {"[true]", "expected an object, got array"},
      {R"({"ok":"yes","bus":true})", "ok: expected a boolean, got string"},
      {R"({"ok":true,"liveLookup":"done"})", "liveLookup: expected an object, got string"},
      {R"({"ok":true,"window":[1]})", "window: expected an object, got array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NativeCiReport r = decodeNativeCIReport(c.text);
    EXPECT_EQ(r.error, c.error);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.bus) << "nothing of a report that does not decode is kept";
    EXPECT_FALSE(r.persistence);
  }
}

// A view whose capture the test starts and completes.
class FakeView : public platform::WebView {
 public:
  Status startAnswer;  // what capturePng answers
  std::vector<std::string> targets;
  platform::CaptureDone done;

  std::vector<std::string> bound;
  std::vector<std::string> scripts;

  // The completion is kept only when the start succeeds, so the test completes the capture itself
  // by calling done.
  Status capturePng(const std::string& path, platform::CaptureDone d) override {
    targets.push_back(path);
    if (startAnswer) done = std::move(d);
    return startAnswer;
  }
  platform::NativeWindow nativeHandle() override { return nullptr; }
  Status bind(std::string_view name, platform::BoundFunction) override {
    bound.emplace_back(name);
    return {};
  }
  void addInitScript(std::string_view script) override { scripts.emplace_back(script); }
  void navigate(std::string_view) override {}
  void setSize(int, int, platform::SizeHint) override {}
  void dispatch(std::function<void()>) override {}
  platform::Dispatcher dispatcher() override { return platform::Dispatcher(nullptr); }
  void run() override {}
  void terminate() override {}
  void destroy() override {}
};

// The window as the run sees it: a fixed placement, and closes counted.
class FakeHost : public WindowHost {
 public:
  FakeView fakeView;
  std::vector<SavedWindowState> placed;
  std::atomic<int> closes{0};

  platform::WebView& view() override { return fakeView; }
  void place(const SavedWindowState& s) override { placed.push_back(s); }
  // This is always the same object, so a report's window can be told apart from the one the page
  // sent.
  json::Value placementInfo() override { return *json::read(R"({"ok":true,"x":80})"); }
  // Only counts. The run's request to end the loop shows up as a close.
  void close() override { ++closes; }
};

class ValidationRunTest : public ::testing::Test {
 protected:
  // The run, whose loop end is counted.
  std::unique_ptr<ValidationRun> start() {
    // The pauses go through the test clock, so the watchdog and the end wait until the test
    // advances it.
    return std::make_unique<ValidationRun>(report_.string(), host_, clock_.pause());
  }
  json::Value written() { return *json::read(readFile(report_)); }

  zerin::testing::ScratchDir dir_;
  TestClock clock_;  // moved by the tests alone
  // The parent directories do not exist, so writing the report shows that the run creates them.
  fs::path report_ = dir_ / "not/yet/there/report.json";
  FakeHost host_;
  std::atomic<int>& ends_ = host_.closes;
};

// Waiting for the watchdog's pause first fixes the order of recorded pauses as {480s, 1500ms}. The
// page's role, version, goos, generatedAt and window must all be replaced by the host's.
TEST_F(ValidationRunTest, ThePageReportIsCompletedByTheHostAndEndsTheLoopLater) {
  auto run = start();
  run->startWatchdog(480s);
  ASSERT_TRUE(clock_.waitForPauses(1));
  run->report(R"({"ok":true,"role":"page","version":"0","goos":"page","generatedAt":"x",)"
              R"("window":{"restored":false,"x":1}})");
  ASSERT_TRUE(fs::exists(report_));
  // The report is owner read and write only (0600).
  EXPECT_EQ(fs::status(report_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  json::Value r = written();
  EXPECT_TRUE(r.find("ok")->boolValue());
  EXPECT_EQ(r.find("role")->stringValue(), kBuildRole);
  EXPECT_EQ(r.find("version")->stringValue(), kVersion);
  EXPECT_EQ(r.find("goos")->stringValue(), platform::targetOS());
  EXPECT_EQ(r.find("goarch")->stringValue(), platform::targetArch());
  std::string at(r.find("generatedAt")->stringValue());
  EXPECT_TRUE(isRfc3339(at) && at.back() == 'Z') << at;
  EXPECT_EQ(json::write(*r.find("window"), json::Style::kCompact), R"({"ok":true,"x":80})")
      << "the window's own description of its placement";

  // The end waits a second and a half, so that the page may still act on its report.
  ASSERT_TRUE(clock_.waitForPauses(2));
  EXPECT_EQ(clock_.pauses(), (Pauses{480s, 1500ms}));
  EXPECT_EQ(ends_, 0);
  // This reaches only the end's deadline. The watchdog, at 480 s, is still waiting when the reset
  // stops it.
  clock_.advance(1500ms);
  EXPECT_TRUE(zerin::testing::waitUntil([&] { return ends_ == 1; }));
  run.reset();
  EXPECT_EQ(ends_, 1) << "the watchdog, later, ended nothing more";
}

// In the first case the page reports before the watchdog starts, so the first pause is the end's
// 1500 ms and the second is the watchdog's 10 ms. Advancing 10 ms wakes only the watchdog, which
// finds a report written and does nothing. The reset then cancels the end before it closes, so the
// loop is never ended.
TEST_F(ValidationRunTest, OnlyTheFirstOfReportAndWatchdogIsWritten) {
  {
    SCOPED_TRACE("the page first");
    auto run = start();
    run->report(R"({"ok":true})");
    std::string first = readFile(report_);
    ASSERT_TRUE(clock_.waitForPauses(1));
    run->startWatchdog(10ms);
    ASSERT_TRUE(clock_.waitForPauses(2));
    clock_.advance(10ms);  // the watchdog's time, not yet the end's
    run->report(R"({"ok":false,"error":"second"})");
    run.reset();  // waits for the watchdog
    EXPECT_EQ(readFile(report_), first);
    EXPECT_EQ(ends_, 0) << "the watchdog that came second did not end the loop either";
  }
  fs::remove(report_);
  // The clock is shared, so its pause count carries over from the first case.
  ends_ = 0;
  {
    SCOPED_TRACE("the watchdog first");
    auto run = start();
    run->startWatchdog(10ms);
    ASSERT_TRUE(clock_.waitForPauses(3));  // after the two of the first run
    clock_.advance(10ms);
    ASSERT_TRUE(zerin::testing::waitUntil([&] { return ends_ == 1; }));
    std::string first = readFile(report_);
    // A timeout report still starts with ok false followed by the host's role, in record order.
    const std::string head =
        "{\n  \"ok\": false,\n  \"role\": \"" + std::string(kBuildRole) + "\",\n";
    EXPECT_EQ(first.substr(0, head.size()), head);
    json::Value r = written();
    EXPECT_EQ(r.find("error")->stringValue(), "native validation watchdog timeout");
    // The watchdog's record has no persistence (null) and no liveLookup (left out), but it does
    // have the host's window.
    EXPECT_TRUE(r.find("persistence")->isNull());
    EXPECT_EQ(r.find("liveLookup"), nullptr);
    EXPECT_TRUE(r.find("window")->find("ok")->boolValue());
    run->report(R"({"ok":true})");
    EXPECT_EQ(readFile(report_), first);
  }
}

// Stopping the run during the watchdog's pause writes nothing and closes nothing.
TEST_F(ValidationRunTest, StoppingTheRunCancelsWhatIsPending) {
  auto run = start();
  run->startWatchdog(200ms);
  ASSERT_TRUE(clock_.waitForPauses(1));
  run.reset();  // stops the watchdog's pause and waits for it
  EXPECT_FALSE(fs::exists(report_));
  EXPECT_EQ(ends_, 0);
}

TEST_F(ValidationRunTest, CycleFileAndExitMarker) {
  writeWindowCycleFile(report_.string(), {80, 70, 1280, 720, false, "2025-03-14T09:30:05Z"},
                       {81, 70, 1280, 720, false, "2025-03-14T09:30:06.25Z"}, true);
  fs::path cycle = report_.string() + ".window-cycle.json";
  // The cycle file's keys come out as after, before, ok, and each savedAt is kept as given,
  // fraction included.
  EXPECT_EQ(readFile(cycle), R"({
  "after": {
    "x": 81,
    "y": 70,
    "width": 1280,
    "height": 720,
    "maximized": false,
    "savedAt": "2025-03-14T09:30:06.25Z"
  },
  "before": {
    "x": 80,
    "y": 70,
    "width": 1280,
    "height": 720,
    "maximized": false,
    "savedAt": "2025-03-14T09:30:05Z"
  },
  "ok": true
}
)");
  writeExitButtonMarker(report_.string());
  fs::path marker = report_.string() + ".exit-button";
  std::string text = readFile(marker);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  text.pop_back();
  // The marker is a UTC RFC 3339 time followed by one line break.
  EXPECT_TRUE(isRfc3339(text) && text.back() == 'Z') << text;
  for (const fs::path& p : {cycle, marker}) {
    EXPECT_EQ(fs::status(p).permissions(), fs::perms::owner_read | fs::perms::owner_write) << p;
  }
}

// The report path is taken by a directory, so the write fails. With no watchdog, the only pause is
// the end's, and the loop is still ended 1.5 s later.
TEST_F(ValidationRunTest, WriteFailuresAreLoggedAndTheRunGoesOn) {
  fs::create_directories(report_);  // a directory where the report should go
  auto run = start();
  run->report(R"({"ok":true})");
  EXPECT_TRUE(fs::is_directory(report_));
  ASSERT_TRUE(clock_.waitForPauses(1));
  clock_.advance(1500ms);
  EXPECT_TRUE(zerin::testing::waitUntil([&] { return ends_ == 1; }));
}

// Any single option, here a live name alone, is enough to make the extension.
TEST(ValidationExtension, RidesAlongOnlyWhenAnOptionIsGiven) {
  EXPECT_EQ(newValidationExtension({}), nullptr);
  NativeCiOptions o;
  o.liveName = "단일용사";
  EXPECT_NE(newValidationExtension(o), nullptr);
}

TEST(ValidationExtension, MakesTheWindowReadyForEachOptionAndLeavesItsFilesBesideTheReport) {
  zerin::testing::ScratchDir dir;
  NativeCiOptions o;
  o.captureDir = dir / "captures";
  o.resize = "1280x720";
  o.reportPath = dir / "report.json";
  o.exitButtonTest = true;
  FakeHost host;
  std::unique_ptr<WindowExtension> run = newValidationExtension(o);
  ASSERT_TRUE(run->ready(host));

  EXPECT_TRUE(fs::is_directory(o.captureDir));
  // The capture function is bound before the report function, and exactly one init script is
  // added.
  EXPECT_EQ(host.fakeView.bound,
            (std::vector<std::string>{"zerinNativeCapture", "zerinNativeReport"}));
  EXPECT_EQ(host.fakeView.scripts, std::vector<std::string>{validationInitScript(o)});
  ASSERT_EQ(host.placed.size(), 1u);
  EXPECT_EQ(json::writeRecord(host.placed[0], json::Style::kCompact),
            json::writeRecord(*validationResize(o.resize), json::Style::kCompact));

  SavedWindowState at{80, 70, 1280, 720, false, "2025-03-14T09:30:05Z"};
  run->onWindowCycle({true, at, at});
  // With no second reading this cycle writes nothing, so the file keeps the first cycle's ok true.
  run->onWindowCycle({false, at, std::nullopt});  // no second reading: the file stays
  run->onExit();
  EXPECT_TRUE(json::read(readFile(o.reportPath + ".window-cycle.json"))->find("ok")->boolValue());
  EXPECT_TRUE(fs::exists(o.reportPath + ".exit-button"));
  // The watchdog here waits on a real pause of 480 s, and the loop's end stops it before it writes
  // or closes.
  run->loopEnded();
  EXPECT_FALSE(fs::exists(o.reportPath)) << "the watchdog stopped with the loop";
  EXPECT_EQ(host.closes, 0);
}

// With no report path, R is empty and the side files would be named ".exit-button" and
// ".window-cycle.json" in the current directory. That is why those relative names are checked.
TEST(ValidationExtension, WithoutAReportPathNothingIsBoundOrWritten) {
  zerin::testing::ScratchDir dir;
  NativeCiOptions o;
  o.exitButtonTest = true;
  o.windowCycle = true;
  FakeHost host;
  std::unique_ptr<WindowExtension> run = newValidationExtension(o);
  ASSERT_TRUE(run->ready(host));
  run->onExit();
  run->onWindowCycle({true, SavedWindowState{}, SavedWindowState{}});
  run->loopEnded();
  EXPECT_TRUE(host.fakeView.bound.empty());
  EXPECT_TRUE(host.fakeView.scripts.empty());
  EXPECT_TRUE(host.placed.empty());
  EXPECT_FALSE(fs::exists(".exit-button"));
  EXPECT_FALSE(fs::exists(".window-cycle.json"));
}

// A directory cannot be created under a regular file. The window fails with the prefixed cause,
// before anything is bound.
TEST(ValidationExtension, ACaptureDirectoryThatCannotBeMadeFailsTheWindow) {
  zerin::testing::ScratchDir dir;
  zerin::testing::writeFile(dir / "file", "x");
  NativeCiOptions o;
  o.captureDir = (dir / "file") + "/captures";
  FakeHost host;
  Status s = newValidationExtension(o)->ready(host);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text().rfind("create native capture directory: ", 0), 0u) << s.error().text();
  EXPECT_TRUE(host.fakeView.bound.empty());
}

// Only the name "owner-main-ui" is captured, into <dir>/owner-main-ui.png. A failed completion
// writes its reason to <png>.error (0600), and a later success removes that file.
TEST(ValidationCapture, OnlyTheMainNameIsCapturedAndFailuresLeaveTheirReason) {
  zerin::testing::ScratchDir dir;
  const std::string png = dir / "owner-main-ui.png";
  const std::string error = png + ".error";
  FakeView view;

  EXPECT_FALSE(captureNativeView(view, dir.path(), "other"));
  EXPECT_TRUE(view.targets.empty());

  ASSERT_TRUE(captureNativeView(view, dir.path(), "owner-main-ui"));
  EXPECT_EQ(view.targets, std::vector<std::string>{png});
  view.done(fail("CapturePreview HRESULT 80004005"));
  EXPECT_EQ(readFile(error), "CapturePreview HRESULT 80004005\n");
  EXPECT_EQ(fs::status(error).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_TRUE(captureNativeView(view, dir.path(), "owner-main-ui"));
  view.done({});
  EXPECT_FALSE(fs::exists(error)) << "a later capture that succeeds clears the old reason";

  // A capture that cannot start is logged to standard error and returns false. It writes no .error
  // file, since the previous success had already removed the old one.
  view.startAnswer = fail("web view unavailable");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(captureNativeView(view, dir.path(), "owner-main-ui"));
  std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find(" native WebView2 capture failed: web view unavailable\n"),
            std::string::npos)
      << logged;
  EXPECT_FALSE(fs::exists(error));
}

}  // namespace
}  // namespace zerin::host
