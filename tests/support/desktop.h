#pragma once
// A desktop of its own for the window tests: a virtual X display of a chosen size with a window
// manager (openbox), and what a user does on it, done through the X protocol from outside the
// program under test: find a program's window, read its frame, maximise, minimise or close it,
// press a key in it, and take a screenshot.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/test_clock.h"
#include "test_support.h"

struct _XDisplay;

namespace zerin::testing {

// A rectangle on the screen: left and top edge, width and height.
struct ScreenBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenBox&, const ScreenBox&) = default;
};
std::ostream& operator<<(std::ostream& out, const ScreenBox& b);

using XWindow = unsigned long;

class TestDesktop {
 public:
  // Starts a virtual display `width` x `height` on a free display number and a window manager on
  // it. Throws when either cannot be started.
  TestDesktop(int width, int height);
  ~TestDesktop();
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  // The DISPLAY value of this desktop (":3").
  const std::string& display() const { return name_; }

  // A managed top-level window of process `pid` whose title is `title` (any title when empty).
  std::optional<XWindow> findWindow(pid_t pid, const std::string& title = "");
  // The window's outer frame (decorations included) in screen coordinates, as the window manager
  // has placed it.
  ScreenBox frame(XWindow w);
  // The size of the window's own area inside the frame (what the program draws); x and y are 0.
  ScreenBox clientSize(XWindow w);
  // Whether the window's _NET_WM_STATE holds the state ("_NET_WM_STATE_MAXIMIZED_VERT") or its
  // _NET_WM_WINDOW_TYPE the type ("_NET_WM_WINDOW_TYPE_DIALOG").
  bool hasState(XWindow w, const char* state);
  bool hasType(XWindow w, const char* type);
  bool maximised(XWindow w);
  bool minimised(XWindow w);
  // The window's class ("zerin/Zerin": instance name and class), which desktop entries match.
  std::string windowClass(XWindow w);
  // Whether the window carries an icon image of its own (_NET_WM_ICON).
  bool hasIcon(XWindow w);

  // Requests to the window manager, as a panel or the title bar's buttons make them.
  void setMaximised(XWindow w, bool on);
  void minimise(XWindow w);
  void restoreFromMinimised(XWindow w);
  void close(XWindow w);
  // Activates the window and presses and releases the Return key.
  void pressReturn(XWindow w);

  // Polls the window's frame until it has not changed for a while; the frame then.
  ScreenBox settledFrame(XWindow w);

  // Writes the screen, or `area` of it, to `path` as PNG. Returns how many distinct colours the
  // image holds (1 for a blank image).
  size_t screenshot(const std::string& path, std::optional<ScreenBox> area = std::nullopt);

 private:
  void shutDown();
  unsigned long atom(const char* name);
  bool propertyHolds(XWindow w, const char* property, const char* value);
  void sendToRoot(XWindow w, const char* type, long a0, long a1 = 0, long a2 = 0, long a3 = 0);

  pid_t server_ = -1;
  pid_t windowManager_ = -1;
  std::string name_;
  _XDisplay* x_ = nullptr;
  ScratchDir scratch_;
};

// Waits until `done` holds, checking every 50 ms; false when `timeout` passes first. Where `done`
// must come, the one-argument waitUntil of base/testing/test_clock.h waits with a hang guard.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The port process `pid` listens on; 0 when it listens on none.
unsigned short listeningPort(pid_t pid);

// A PNG file as decoded: its size and how many distinct colours it holds (1 for a blank image).
struct PngImage {
  int width = 0;
  int height = 0;
  size_t colours = 0;
};
// Decodes the PNG file at `path`; nothing when it is missing or not a PNG image.
std::optional<PngImage> readPng(const std::string& path);

// `zerin` with its window on a test desktop, its data root, web-view profile and placement file in
// a scratch directory. Killed when destroyed if it is still running.
class WindowedHost {
 public:
  // `env` adds to or overrides the environment set up here (a null value removes a variable);
  // `args` follow the options set here (-base-dir, -data-root).
  WindowedHost(TestDesktop& desktop, const std::string& baseDir, const ScratchDir& scratch,
               const std::map<std::string, std::optional<std::string>>& env = {},
               const std::vector<std::string>& args = {});
  ~WindowedHost();

  pid_t pid() const { return pid_; }
  // Waits for the main window to be shown and to stop moving; its X window.
  XWindow window();
  // Waits for the loopback listener; its port.
  unsigned short port();
  // Waits for the process to end; its exit status, or nothing when it did not end in time (it is
  // then killed).
  std::optional<int> waitForExit(std::chrono::seconds timeout = std::chrono::seconds(30));
  bool running();
  std::string stderrText() const;

 private:
  TestDesktop& desktop_;
  pid_t pid_ = -1;
  std::string errPath_;
  std::optional<int> status_;
};

// A page that runs commands the test leaves in the state document and answers in it: the test's
// runPageCommand posts a document whose `testCommand` holds an id and a name, and the page, polling
// the document, posts it back with `testReply` holding that id and the answer. `commands` is the
// body of `async function run(name)`, which returns the answer to a command; a rejected call
// answers "rejected: <message>".
std::string commandPage(const std::string& commands);
// Leaves command `name` for a command page shown by `host` and waits for its answer. Throws when
// the command cannot be posted or no answer comes within 30 s.
json::Value runPageCommand(WindowedHost& host, const std::string& name);

// Where a test leaves files for people to look at (screenshots); kept after the run.
std::string artifactPath(const std::string& name);

// The placement file the window tests use inside a scratch directory.
std::string placementFile(const ScratchDir& scratch);

}  // namespace zerin::testing
