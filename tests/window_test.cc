// The host's native window on a real desktop: a virtual display with a window manager, where the
// test acts as the user does (maximise, minimise, close) and measures the window's frame through
// the X protocol, independently of the program. Each case starts zerin without -serve-only.

#include <gtest/gtest.h>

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

// The page functions the window offers, as the page calls them.
const std::string kCommandPage = commandPage(R"(
  if (name === 'cycle') return await zerinNativeWindowCycle();
  if (name === 'badArguments') return await zerinNativeExit('now');
  if (name === 'exitTwice') {
    const first = zerinNativeExit(), second = zerinNativeExit();
    return [await first, await second];
  }
  return 'unknown command';
)");

constexpr char kUnavailable[] = "window state save failed: window placement unavailable";

std::string placementText(const ScreenBox& b, bool maximised) {
  return "{\"x\": " + std::to_string(b.x) + ", \"y\": " + std::to_string(b.y) +
         ", \"width\": " + std::to_string(b.width) + ", \"height\": " + std::to_string(b.height) +
         ", \"maximized\": " + (maximised ? "true" : "false") + "}";
}

struct Saved {
  ScreenBox box;
  bool maximised = false;
  std::string savedAt;
};

// The placement file as the program left it; fails the test when it is not a placement.
Saved savedPlacement(const ScratchDir& scratch) {
  json::Value v = parseJSON(readFile(placementFile(scratch)));
  auto integer = [&](const char* key) {
    const json::Value* m = v.find(key);
    return m ? std::stoi(std::string(m->numberText())) : -1;
  };
  const json::Value* maximised = v.find("maximized");
  const json::Value* at = v.find("savedAt");
  return {{integer("x"), integer("y"), integer("width"), integer("height")},
          maximised && maximised->boolValue(),
          at ? std::string(at->stringValue()) : ""};
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() { installWebFiles(base_.path()); }

  TestDesktop& desktop() {
    if (!desktop_) desktop_ = std::make_unique<TestDesktop>(1920, 1080);
    return *desktop_;
  }
  void useDesktop(int width, int height) {
    desktop_ = std::make_unique<TestDesktop>(width, height);
  }
  void usePage(const std::string& html) { writeFile(base_ / "web/ZERIN.html", html); }
  void writePlacement(const std::string& text) { writeFile(placementFile(scratch_), text); }

  std::unique_ptr<WindowedHost> start() {
    return std::make_unique<WindowedHost>(desktop(), base_.path(), scratch_);
  }

  // POST /api/exit, then the program must end by itself with status 0.
  void exitThroughApi(WindowedHost& host) {
    Reply r = httpPost(host.port(), "/api/exit", "");
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(host.waitForExit(), 0) << host.stderrText();
  }

  // Restores the maximised window `w`, which must return to `normal`, then exits; the file must
  // hold `normal`, not maximised.
  void restoreAndExit(WindowedHost& host, XWindow w, const ScreenBox& normal) {
    desktop().setMaximised(w, false);
    ASSERT_TRUE(waitUntil([&] { return !desktop().maximised(w); }));
    EXPECT_EQ(desktop().settledFrame(w), normal);
    exitThroughApi(host);
    Saved saved = savedPlacement(scratch_);
    EXPECT_FALSE(saved.maximised);
    EXPECT_EQ(saved.box, normal);
  }

  ScratchDir base_, scratch_;
  std::unique_ptr<TestDesktop> desktop_;
};

TEST_F(WindowTest, OpensCentredOnTheWorkAreaAndSavesOnExit) {
  useDesktop(1366, 728);
  auto host = start();
  XWindow w = host->window();
  EXPECT_EQ(desktop().frame(w), (ScreenBox{156, 0, 1054, 728}));
  EXPECT_FALSE(desktop().maximised(w));

  exitThroughApi(*host);
  Saved saved = savedPlacement(scratch_);
  EXPECT_EQ(saved.box, (ScreenBox{156, 0, 1054, 728}));
  EXPECT_FALSE(saved.maximised);
  EXPECT_TRUE(isRfc3339(saved.savedAt) && saved.savedAt.back() == 'Z') << saved.savedAt;
  EXPECT_EQ(fs::status(placementFile(scratch_)).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::is_empty(scratch_ / "webview")) << "the web view keeps its profile there";
  EXPECT_EQ(host->stderrText(), "");
}

TEST_F(WindowTest, SavedPlacementComesBackToThePixel) {
  const ScreenBox placed{123, 87, 900, 640};
  writePlacement(placementText(placed, false));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto host = start();
    XWindow w = host->window();
    EXPECT_EQ(desktop().frame(w), placed);
    EXPECT_EQ(desktop().windowClass(w), "zerin/Zerin");
    EXPECT_TRUE(desktop().hasIcon(w));
    exitThroughApi(*host);
    EXPECT_EQ(savedPlacement(scratch_).box, placed);
  }
}

TEST_F(WindowTest, MaximisedWindowReopensMaximisedOverItsNormalBounds) {
  const ScreenBox normal{200, 150, 800, 600};
  writePlacement(placementText(normal, false));
  {
    auto host = start();
    XWindow w = host->window();
    desktop().setMaximised(w, true);
    ASSERT_TRUE(waitUntil([&] { return desktop().maximised(w); }));
    EXPECT_EQ(desktop().settledFrame(w), (ScreenBox{0, 0, 1920, 1080}));
    exitThroughApi(*host);
    Saved saved = savedPlacement(scratch_);
    EXPECT_TRUE(saved.maximised);
    EXPECT_EQ(saved.box, normal) << "a maximised window keeps its normal bounds";
  }
  auto host = start();
  XWindow w = host->window();
  EXPECT_TRUE(desktop().maximised(w));
  EXPECT_EQ(desktop().frame(w), (ScreenBox{0, 0, 1920, 1080}));
  restoreAndExit(*host, w, normal);
}

// A window that starts maximised keeps the normal bounds it was given, whatever the window
// manager reports while it places and maximises the window: start after start, the saves while
// it is maximised and the one after it is restored all hold them.
TEST_F(WindowTest, NormalBoundsOfAMaximisedStartNeverDrift) {
  const ScreenBox normal{120, 80, 900, 560};
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("start " + std::to_string(round));
    // Maximised again, over the bounds the last start left (any drift would carry on).
    writePlacement(placementText(round == 1 ? normal : savedPlacement(scratch_).box, true));
    auto host = start();
    XWindow w = host->window();
    ASSERT_TRUE(waitUntil([&] { return desktop().maximised(w); }));
    // Saves while maximised, the first ones after the start among them.
    std::string first = readFile(placementFile(scratch_));
    ASSERT_TRUE(waitUntil([&] { return readFile(placementFile(scratch_)) != first; }))
        << "the periodic save never ran";
    std::this_thread::sleep_for(1s);
    Saved whileMaximised = savedPlacement(scratch_);
    EXPECT_TRUE(whileMaximised.maximised);
    EXPECT_EQ(whileMaximised.box, normal);

    restoreAndExit(*host, w, normal);
  }
}

TEST_F(WindowTest, UnusableOrStrayPlacementsAreIgnoredOrFitted) {
  struct Case {
    const char* name;
    std::string file;
    ScreenBox want;
  } cases[] = {
      {"479 wide: the centred default",
       placementText({100, 100, 479, 600}, false),
       {433, 27, 1054, 1026}},
      {"on a monitor that is gone",
       placementText({5000, 3000, 800, 600}, false),
       {1120, 480, 800, 600}},
      {"larger than the screen",
       placementText({-5000, -4000, 3000, 2000}, false),
       {0, 0, 1920, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writePlacement(c.file);
    auto host = start();
    EXPECT_EQ(desktop().frame(host->window()), c.want);
    exitThroughApi(*host);
  }
}

TEST_F(WindowTest, CorruptFileIsReplacedByThePeriodicSave) {
  writePlacement("{\"x\": 10, \"y\":");
  auto host = start();
  XWindow w = host->window();
  EXPECT_EQ(desktop().frame(w), (ScreenBox{433, 27, 1054, 1026}));
  bool replaced =
      waitUntil([&] { return json::read(readFile(placementFile(scratch_))).has_value(); });
  EXPECT_TRUE(replaced);
  EXPECT_TRUE(host->running()) << "replaced while the window is open";
  EXPECT_EQ(savedPlacement(scratch_).box, (ScreenBox{433, 27, 1054, 1026}));
  exitThroughApi(*host);
}

TEST_F(WindowTest, MinimisedAtExitKeepsTheLastGoodPlacement) {
  const ScreenBox placed{300, 200, 800, 600};
  writePlacement(placementText(placed, false));
  auto host = start();
  XWindow w = host->window();
  ASSERT_TRUE(waitUntil([&] { return !savedPlacement(scratch_).savedAt.empty(); }))
      << "the periodic save never ran";
  desktop().minimise(w);
  ASSERT_TRUE(waitUntil([&] { return desktop().minimised(w); }));
  std::this_thread::sleep_for(1s);  // past any save that read the window before it went
  std::string before = readFile(placementFile(scratch_));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(readFile(placementFile(scratch_)), before) << "nothing saved while minimised";

  exitThroughApi(*host);
  EXPECT_EQ(readFile(placementFile(scratch_)), before);
  EXPECT_EQ(savedPlacement(scratch_).box, placed);
  EXPECT_NE(host->stderrText().find(kUnavailable), std::string::npos) << host->stderrText();
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgram) {
  const ScreenBox placed{40, 30, 1000, 700};
  writePlacement(placementText(placed, false));
  auto host = start();
  XWindow w = host->window();
  ASSERT_TRUE(waitUntil([&] { return !savedPlacement(scratch_).savedAt.empty(); }));
  desktop().close(w);
  EXPECT_EQ(host->waitForExit(), 0) << host->stderrText();
  // The window is gone before the final save, which says so; the periodic save holds the place.
  EXPECT_NE(host->stderrText().find(kUnavailable), std::string::npos) << host->stderrText();
  EXPECT_EQ(savedPlacement(scratch_).box, placed);
}

TEST_F(WindowTest, PageFunctions) {
  usePage(kCommandPage);
  const ScreenBox placed{250, 120, 900, 700};
  writePlacement(placementText(placed, false));
  auto host = start();
  XWindow w = host->window();

  EXPECT_EQ(json::write(runPageCommand(*host, "cycle"), json::Style::kCompact), "true");
  EXPECT_FALSE(desktop().maximised(w));
  EXPECT_EQ(desktop().settledFrame(w), placed);

  EXPECT_EQ(json::write(runPageCommand(*host, "badArguments"), json::Style::kCompact),
            "\"rejected: zerinNativeExit takes no arguments\"");
  EXPECT_TRUE(host->running());

  desktop().minimise(w);
  ASSERT_TRUE(waitUntil([&] { return desktop().minimised(w); }));
  EXPECT_EQ(json::write(runPageCommand(*host, "cycle"), json::Style::kCompact), "false");
  EXPECT_TRUE(desktop().minimised(w)) << "a minimised window is left alone";
  desktop().restoreFromMinimised(w);
  ASSERT_TRUE(waitUntil([&] { return !desktop().minimised(w); }));

  std::string before = readFile(placementFile(scratch_));
  httpPost(host->port(), "/api/state",
           R"({"schemaVersion":1,"characters":[],"testCommand":{"id":1000,"name":"exitTwice"}})");
  EXPECT_EQ(host->waitForExit(), 0) << host->stderrText();
  EXPECT_EQ(host->stderrText(), "");
  Saved saved = savedPlacement(scratch_);
  EXPECT_EQ(saved.box, placed);
  EXPECT_NE(readFile(placementFile(scratch_)), before) << "the close saved the placement";
}

TEST_F(WindowTest, ScreenshotOfTheInterface) {
  auto host = start();
  XWindow w = host->window();
  // The interface has painted when the area below the title bar holds many colours: its loading
  // line alone shows about a hundred (anti-aliased grey text), the drawn interface well over a
  // thousand.
  ScreenBox frame = desktop().frame(w);
  ScreenBox page{frame.x + 10, frame.y + 40, frame.width - 20, frame.height - 50};
  size_t colours = 0;
  waitUntil([&] { return (colours = desktop().screenshot(artifactPath("page.png"), page)) > 400; },
            30s);
  EXPECT_GT(colours, 400u) << "the interface is not drawn; see " << artifactPath("page.png");
  desktop().screenshot(artifactPath("window.png"), frame);
  exitThroughApi(*host);
}

TEST(FatalDialogTest, StartupFailureShowsTheDialogAndEndsWithStatusOne) {
  TestDesktop desktop(1024, 768);
  ScratchDir empty, scratch;
  WindowedHost host(desktop, empty.path(), scratch);
  std::optional<XWindow> dialog;
  ASSERT_TRUE(waitUntil(
      [&] { return (dialog = desktop.findWindow(host.pid(), "ZERIN")).has_value(); }, 30s))
      << host.stderrText();
  EXPECT_TRUE(desktop.hasType(*dialog, "_NET_WM_WINDOW_TYPE_DIALOG"));
  EXPECT_TRUE(desktop.hasState(*dialog, "_NET_WM_STATE_MODAL"));
  ScreenBox frame = desktop.settledFrame(*dialog);
  desktop.screenshot(artifactPath("fatal-dialog.png"), frame);
  EXPECT_TRUE(host.running()) << "the program waits for the user";

  std::optional<int> status;
  for (int i = 0; i < 10 && !status; ++i) {
    desktop.pressReturn(*dialog);
    status = host.waitForExit(2s);
  }
  EXPECT_EQ(status, 1);
  EXPECT_NE(host.stderrText().find(" ZERIN: web files missing: stat " + empty.path() +
                                   "/web/ZERIN.html: No such file or directory\n"),
            std::string::npos)
      << host.stderrText();
}

}  // namespace
}  // namespace zerin::testing
