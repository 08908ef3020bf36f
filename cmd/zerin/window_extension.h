#pragma once
// What rides along with the main window without the window knowing it: the program's start hands
// showWindow a list of extensions, and the window calls each at the moments below, in list order.
// An extension binds page functions and adds init scripts through the view, may place the window,
// hears of the window's own page functions, and stops what it runs when the loop has ended.
//
// The window lives in a module of its own on some systems (window_module.h) while extensions live
// in the program: everything here is an interface, and what crosses is plain data.

#include "base/error.h"
#include "json/json.h"
#include "platform/web_view.h"
#include "platform/window_placement.h"
#include "window_state.h"

namespace zerin::host {

// The outcome of the window cycle (zerinNativeWindowCycle): the placement before and after, where
// they could be read.
struct WindowCycle {
  bool ok = false;
  std::optional<SavedWindowState> before;
  std::optional<SavedWindowState> after;
};

// The open window as an extension sees it: valid from ready() until loopEnded() returns.
class WindowHost {
 public:
  // The web view: bind(), addInitScript() (before the first navigation, so from ready()) and
  // capturePng(). UI thread.
  virtual platform::WebView& view() = 0;
  // Applies `s` (fitted into the work area) and makes it the placement the start settles on: a
  // loaded placement is applied once more when the window has settled, and this one takes its
  // place. UI thread.
  virtual void place(const SavedWindowState& s) = 0;
  // The placement as windowStateInfo describes it. Any thread.
  virtual json::Value placementInfo() = 0;
  // Saves the placement and ends the window's loop; only the first call acts. Any thread.
  virtual void close() = 0;

 protected:
  ~WindowHost() = default;
};

class WindowExtension {
 public:
  virtual ~WindowExtension() = default;

  // The window is shown and placed, its own page functions are bound, and the page has not been
  // loaded yet. An error ends showWindow with it, at once.
  virtual Status ready(WindowHost& window) = 0;
  // The page called zerinNativeExit; the window closes right after. UI thread.
  virtual void onExit() {}
  // The page called zerinNativeWindowCycle and the cycle is done. UI thread.
  virtual void onWindowCycle(const WindowCycle& cycle) { (void)cycle; }
  // The loop has ended and the placement is saved, or ready() of a later extension failed: stop
  // whatever reaches the window, and return once it has stopped. Called only after ready()
  // succeeded. UI thread.
  virtual void loopEnded() {}
};

}  // namespace zerin::host
