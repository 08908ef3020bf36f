/*
 * Tests the placement record's text format, fitting into work areas and centring, the reading of a
 * fake window and its memory of normal bounds, saving through the temporary file, refusal of
 * unusable files, concurrent savers, the periodic save, the report object and the path lookup.
 * Tests that touch the file use WindowStateTest, which points ZERIN_WINDOW_STATE_PATH at a private
 * file. The reading test shares the process-wide last normal bounds with every other test in the
 * binary, so its steps depend on their order.
 */
#include "window_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "base/testing/scratch_dir.h"
#include "base/testing/test_clock.h"
#include "testing/host_test_support.h"
#include "window.h"

namespace zerin::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ScreenRect;
using testing::FakeWindow;
using testing::ScopedEnv;

using zerin::testing::readFile;

class WindowStateTest : public ::testing::Test {
 protected:
  // The directory name carries the process id and the test's name, so separate tests and runs do
  // not share a file; the file sits two directories deeper, which makes each first save create
  // them.
  WindowStateTest()
      : dir_(fs::temp_directory_path() /
             ("zerin-window-state-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        file_(dir_ / "missing" / "dir" / "window_state.json"),
        env_("ZERIN_WINDOW_STATE_PATH", file_.string()) {
    fs::remove_all(dir_);
  }
  ~WindowStateTest() override { fs::remove_all(dir_); }

  fs::path dir_;
  fs::path file_;
  ScopedEnv env_;
};

TEST(WindowStateFormat, WritesTheRecordInOrder) {
  // 1054 x 1026 at (120, 80); the expected text pins key order, two-space indentation and the
  // final line break, then the text is decoded back.
  SavedWindowState s{120, 80, 1054, 1026, false, "2025-03-14T09:30:05.5Z"};
  std::string text = encodeWindowState(s);
  EXPECT_EQ(text,
            "{\n  \"x\": 120,\n  \"y\": 80,\n  \"width\": 1054,\n  \"height\": 1026,\n"
            "  \"maximized\": false,\n  \"savedAt\": \"2025-03-14T09:30:05.5Z\"\n}\n");
  auto back = decodeWindowState(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->x, 120);
  EXPECT_EQ(back->height, 1026);
  EXPECT_EQ(back->savedAt, "2025-03-14T09:30:05.5Z");
}

TEST(WindowStateFormat, ReadsLeniently) {
  struct Case {
    const char* text;
    SavedWindowState want;
  } cases[] = {
      {R"({"X":5,"Y":-6,"WIDTH":700,"Height":500,"MAXIMIZED":true})", {5, -6, 700, 500, true, ""}},
      {R"({"x":1,"width":600,"extra":{"nested":[1.5]},"savedAt":"2025-03-14T09:30:05+09:00"})",
       {1, 0, 600, 0, false, "2025-03-14T09:30:05+09:00"}},
      {R"({"x":null,"y":2})", {0, 2, 0, 0, false, ""}},
      {"{}", {}},
  };
  // Keys in any letter case, unknown nested keys, null for a number and a time with an offset are
  // accepted; comparing encoded texts checks every field at once, with absent keys at zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = decodeWindowState(c.text);
    ASSERT_TRUE(s) << s.error().text();
    EXPECT_EQ(encodeWindowState(*s), encodeWindowState(c.want));
  }
}

TEST(WindowStateFormat, RefusesWhatCannotBeAPlacement) {
  // Refused: empty or non-object text, a string or any non-integer number (1.0 and 1e3 included),
  // a value past int64, a number for the flag, a savedAt that is not a time or is empty, and a
  // second object after the first.
  const char* cases[] = {
      "",
      "not json",
      "[1,2]",
      R"({"x":"1"})",
      R"({"x":1.5})",
      R"({"x":1.0})",
      R"({"width":1e3})",
      R"({"x":99999999999999999999})",
      R"({"maximized":1})",
      R"({"savedAt":"yesterday"})",
      R"({"savedAt":""})",
      R"({"savedAt":5})",
      R"({"x":1} {"x":2})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decodeWindowState(text));
  }
}

TEST(WindowStateClamp, FitsIntoTheWorkArea) {
  struct Case {
    const char* name;
    SavedWindowState in;
    ScreenRect work;
    SavedWindowState want;
  } cases[] = {
      {"inside stays", {100, 50, 800, 600}, {0, 0, 1920, 1080}, {100, 50, 800, 600}},
      {"off to the right and below",
       {5000, 3000, 800, 600},
       {0, 0, 1920, 1080},
       {1120, 480, 800, 600}},
      {"off to the left and above", {-3000, -2000, 800, 600}, {0, 0, 1920, 1080}, {0, 0, 800, 600}},
      {"larger than the work area", {10, 10, 4000, 3000}, {0, 40, 1920, 1080}, {0, 40, 1920, 1040}},
      {"narrower work area keeps the minimum",
       {300, 300, 800, 600},
       {100, 100, 400, 300},
       {100, 100, 480, 360}},
      {"second monitor", {2100, 100, 900, 700}, {1920, 0, 3840, 1040}, {2100, 100, 900, 700}},
      {"flags pass through",
       {0, 0, 800, 600, true, "2025-03-14T09:30:05Z"},
       {0, 0, 1366, 728},
       {0, 0, 800, 600, true, "2025-03-14T09:30:05Z"}},
  };
  // The second case traces to x = 1920 - 800 = 1120 and y = 1080 - 600 = 480; the fourth shrinks
  // to the work area's 1920 x 1040 and starts at its top, 40; in the 400 x 300 area the minimum
  // 480 x 360 wins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeWindowState(clampToWorkArea(c.in, c.work)), encodeWindowState(c.want));
  }
}

// For the area starting at (1920, 30) the default centres at 1920 + 433 = 2353 and 30 + 27 = 57;
// an 800 x 600 area clips both sides and the window fills it.
TEST(WindowStateClamp, CentresTheDefault) {
  struct Case {
    ScreenRect work;
    SavedWindowState want;
  } cases[] = {
      {{0, 0, 1366, 728}, {156, 0, 1054, 728}},
      {{0, 0, 1920, 1080}, {433, 27, 1054, 1026}},
      {{1920, 30, 3840, 1110}, {2353, 57, 1054, 1026}},
      {{0, 0, 800, 600}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    // Each case has a different right edge, so it names the case in failure output.
    SCOPED_TRACE(c.work.right);
    EXPECT_EQ(encodeWindowState(centeredIn(c.work)), encodeWindowState(c.want));
  }
}

// The readings share the process's memory of the last normal bounds, so their order matters.
TEST(WindowStateReading, FollowsTheWindowAndRemembersItsNormalBounds) {
  FakeWindow w;
  const ScreenRect normal{100, 80, 900, 700};  // 800 x 620
  const ScreenRect tiny{0, 0, 300, 200};
  // Answers are, in order: minimised, maximised, the placement (shown maximised, normal rectangle)
  // and the outer rectangle.
  struct Step {
    const char* name;
    FakeWindow::Answers answers;
    std::optional<ScreenRect> want;
    bool wantMaximized;
  } steps[] = {
      {"maximised before anything is known",
       {false, true, platform::NormalPlacement{true, tiny}, tiny},
       std::nullopt,
       false},
      {"minimised",
       {true, false, platform::NormalPlacement{false, normal}, normal},
       std::nullopt,
       false},
      {"no placement", {false, false, std::nullopt, normal}, std::nullopt, false},
      {"normal", {false, false, platform::NormalPlacement{false, normal}, normal}, normal, false},
      {"tiny outer rectangle falls back on the normal one",
       {false, false, platform::NormalPlacement{false, {10, 10, 610, 510}}, tiny},
       ScreenRect{10, 10, 610, 510},
       false},
      {"nothing usable",
       {false, false, platform::NormalPlacement{false, tiny}, tiny},
       std::nullopt,
       false},
      {"maximised with an unusable normal rectangle uses the last known",
       {false, true, platform::NormalPlacement{true, tiny}, ScreenRect{0, 0, 1920, 1080}},
       ScreenRect{10, 10, 610, 510},
       true},
      {"shown maximised with its normal rectangle",
       {false, false, platform::NormalPlacement{true, normal}, ScreenRect{0, 0, 1920, 1080}},
       normal,
       true},
  };
  // Step five records {10, 10, 610, 510} as the normal bounds; step seven, maximised with a 300 x
  // 200 normal rectangle, reports exactly those bounds, which only holds when the steps run in
  // this order.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    w.answer(s.answers);
    std::optional<SavedWindowState> got = currentWindowPlacement(w);
    ASSERT_EQ(got.has_value(), s.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->x, s.want->left);
    EXPECT_EQ(got->y, s.want->top);
    EXPECT_EQ(got->width, s.want->width());
    EXPECT_EQ(got->height, s.want->height());
    EXPECT_EQ(got->maximized, s.wantMaximized);
    EXPECT_TRUE(isRfc3339(got->savedAt) && got->savedAt.back() == 'Z') << got->savedAt;
  }
}

TEST_F(WindowStateTest, SavesToAFreshDirectoryWithOwnerOnlyPermissions) {
  FakeWindow w;
  // {120, 80, 1174, 1106} is 1054 x 1026 at (120, 80); the comparison leaves out savedAt, which
  // holds the time of the save.
  w.normalAt({120, 80, 1174, 1106});
  ASSERT_TRUE(persistWindowState(w));
  auto saved = decodeWindowState(readFile(file_));
  ASSERT_TRUE(saved);
  EXPECT_EQ(encodeWindowState({saved->x, saved->y, saved->width, saved->height}),
            encodeWindowState({120, 80, 1054, 1026}));
  EXPECT_EQ(fs::status(file_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // The temporary file is renamed away, not left beside the result.
  EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));

  // The saved record is at least 480 x 360, so it loads again.
  LoadedWindowState loaded = loadWindowState();
  EXPECT_TRUE(loaded.loaded);
}

TEST_F(WindowStateTest, UnavailablePlacementLeavesTheFileAlone) {
  FakeWindow w;
  w.normalAt({0, 0, 800, 600});
  ASSERT_TRUE(persistWindowState(w));
  std::string before = readFile(file_);
  // A minimised window has no placement, so the second save fails before writing and the file
  // keeps the first save's text.
  w.answer({true, false, platform::NormalPlacement{false, {0, 0, 900, 700}}, std::nullopt});
  Status s = persistWindowState(w);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "window placement unavailable");
  EXPECT_EQ(readFile(file_), before);
}

TEST_F(WindowStateTest, FailedRenameReportsAndCleansUp) {
  FakeWindow w;
  w.normalAt({0, 0, 800, 600});
  // A directory that is not empty can be neither replaced nor removed.
  fs::create_directories(file_ / "occupied");
  // Both the rename and the remove-and-retry meet the occupied directory, so the save fails with
  // the rename's error.
  Status s = persistWindowState(w);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text().rfind("rename " + file_.string() + ".tmp " + file_.string() + ": ", 0),
            0u)
      << s.error().text();
  EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));
}

TEST_F(WindowStateTest, UnusableFilesAreNotLoaded) {
  // Two records fall one pixel under the 480 x 360 minimum, one has a string width and one is cut
  // off mid-key; the file is rewritten for each and finally removed, and none loads.
  const char* files[] = {
      R"({"x":10,"y":10,"width":479,"height":600})",
      R"({"x":10,"y":10,"width":800,"height":359})",
      R"({"x":10,"y":10,"width":"800","height":600})",
      "{\"x\":10,\"y\":10,\"wid",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::trunc) << text;
    EXPECT_FALSE(loadWindowState().loaded);
  }
  fs::remove(file_);
  EXPECT_FALSE(loadWindowState().loaded);
}

// Two savers write the same file over and over; a reader must only ever see one whole placement
// or the other.
TEST_F(WindowStateTest, SaversNeverInterleave) {
  FakeWindow a, b;
  a.normalAt({10, 20, 1010, 820});
  // Far off screen: readings do not clamp, so this window's x is saved as -1234567.
  b.normalAt({-1234567, -7654321, -1234567 + 1920, -7654321 + 1080});
  // One save before the reader starts, so the file exists from the reader's first read.
  ASSERT_TRUE(persistWindowState(a));
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  auto saver = [&](const FakeWindow& w) {
    for (int i = 0; i < 300; ++i) {
      if (!persistWindowState(w)) ++failures;
    }
  };
  // A torn or half-written file would show up as an entry starting with "unreadable" and break the
  // final comparison.
  std::set<std::string> seen;
  std::thread reader([&] {
    while (!done) {
      std::string text = readFile(file_);
      auto s = decodeWindowState(text);
      seen.insert(s ? std::to_string(s->x) : "unreadable: " + text);
    }
  });
  // Both savers write the one .tmp path, which only placementLock keeps from being written by both
  // at once.
  std::thread one(saver, std::cref(a)), two(saver, std::cref(b));
  one.join();
  two.join();
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(seen, (std::set<std::string>{"10", "-1234567"}));
}

TEST_F(WindowStateTest, AutosaveRewritesUntilStopped) {
  FakeWindow w;
  w.normalAt({50, 60, 850, 660});
  fs::create_directories(file_.parent_path());
  // The file starts corrupt, so a decodable file can only come from the task's own save.
  std::ofstream(file_) << "corrupt";
  auto autosave = startWindowStateAutosave(w, 100ms);
  zerin::testing::waitUntil([&] { return decodeWindowState(readFile(file_)).has_value(); });
  auto saved = decodeWindowState(readFile(file_));
  ASSERT_TRUE(saved) << "the periodic save never replaced the corrupt file";
  EXPECT_EQ(saved->x, 50);

  autosave->stop();
  fs::remove(file_);
  // Two periods, 1.5 s, give any save still pending time to recreate the file.
  std::this_thread::sleep_for(2 * kWindowStateSavePeriod);
  EXPECT_FALSE(fs::exists(file_)) << "a save ran after stop() returned";
  autosave->stop();
}

TEST_F(WindowStateTest, InfoForReports) {
  FakeWindow w;
  // Maximised, with normal bounds of 800 x 600 at (30, 40): the report gives those bounds with
  // maximized true.
  w.answer({false, true, platform::NormalPlacement{true, {30, 40, 830, 640}},
            ScreenRect{0, 0, 1920, 1080}});
  json::Value info = windowStateInfo(w, true);
  EXPECT_EQ(json::write(info, json::Style::kCompact),
            R"({"defaultHeight":1026,"defaultWidth":1054,"height":600,"maximized":true,"ok":true,)"
            R"("path":")" +
                file_.string() + R"(","restored":true,"width":800,"x":30,"y":40})");

  // Minimised, with nothing to read: ok is false and the sizes are zero.
  w.answer({true, false, std::nullopt, std::nullopt});
  info = windowStateInfo(w, false);
  EXPECT_FALSE(info.find("ok")->boolValue());
  EXPECT_EQ(info.find("width")->numberText(), "0");
}

TEST(WindowPaths, FollowTheEnvironment) {
  // Both path variables are unset around the whole test; each case then sets or unsets its own,
  // and an empty wantState skips the placement check.
  ScopedEnv state("ZERIN_WINDOW_STATE_PATH", std::nullopt);
  ScopedEnv webview("ZERIN_MAIN_WEBVIEW2_PATH", std::nullopt);
  struct Case {
    const char* name;
    std::optional<std::string> statePath, webviewPath, appData, xdg;
    std::string wantState, wantWebView;
  } cases[] = {
      {"explicit paths", "/s/w.json", "/p/wv", " /appdata ", "/xdg", "/s/w.json", "/p/wv"},
      {"appdata first for the placement, the config directory first for the web view", "", "",
       " /appdata\t", "/xdg", "/appdata/Vantorel/window_state.json", "/xdg/Vantorel/WebView2"},
      {"config directory", std::nullopt, std::nullopt, std::nullopt, "/xdg",
       "/xdg/Vantorel/window_state.json", "/xdg/Vantorel/WebView2"},
      {"config directory unusable: appdata as it is for the web view", std::nullopt, std::nullopt,
       "", "relative", "", "Vantorel/WebView2"},
  };
  // HOME is unset for the whole loop, so the cases differ only in the variables each sets.
  ScopedEnv home("HOME", std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv s("ZERIN_WINDOW_STATE_PATH", c.statePath),
        v("ZERIN_MAIN_WEBVIEW2_PATH", c.webviewPath), a("APPDATA", c.appData),
        x("XDG_CONFIG_HOME", c.xdg);
    if (!c.wantState.empty()) {
      EXPECT_EQ(windowStateFile(), c.wantState);
    }
    EXPECT_EQ(mainWebViewDataPath(), c.wantWebView);
  }
  // With nothing else to go by, the placement file sits beside the program.
  ScopedEnv a("APPDATA", std::nullopt), x("XDG_CONFIG_HOME", std::nullopt);
  std::string file = windowStateFile();
  // Two levels up from the file, past "Vantorel", lies the program's own directory, read here
  // through /proc/self/exe.
  EXPECT_EQ(fs::path(file).parent_path().parent_path(),
            fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace zerin::host
