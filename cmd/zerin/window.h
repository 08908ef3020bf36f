#pragma once
// The host's single top-level window: the web interface in a browser view, a few host functions
// the page can call, the remembered placement, and the window's message loop.

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/signal.h"
#include "options.h"
#include "window_state.h"

namespace zerin::platform {
class WindowPlacement;
}

namespace zerin::host {

// The browser view's profile folder: $ZERIN_MAIN_WEBVIEW2_PATH when not empty, else
// "Vantorel/WebView2" under the user's configuration directory (under $APPDATA when that directory
// cannot be determined). Not created here; the browser view creates it.
std::string mainWebViewDataPath();

// Shows `url` in the main window titled `title` and runs the window's message loop on the calling
// thread, which must be the program's initial thread, until the window closes. The window opens at
// its saved placement or centred at the default size, saves its placement while it is open and
// once more after its loop has ended, and closes when the page calls zerinNativeExit or when
// `exitRequested` (may be null) is closed.
//
// Page functions: zerinNativeExit() closes the window and answers true; zerinNativeWindowCycle()
// maximises and restores the window and answers whether its placement survived.
//
// Validation run (`ci`, all empty in a normal run; validation.h): a capture directory is created
// and zerinNativeCapture(name) bound (ci_capture.h); a resize option places the window at 80, 70
// with that size; a report path binds zerinNativeReport(json), adds the validation script to every
// document and starts the watchdog, the run then ending the window by itself. With a report path,
// zerinNativeWindowCycle writes R.window-cycle.json, and with the exit-button test zerinNativeExit
// first writes R.exit-button.
//
// Fails, at once, with "WebView2 initialization returned nil" when the window or its browser view
// cannot be made (no display, no engine), and with "create native capture directory: <cause>" when
// the capture directory cannot be created. A failed final save is logged as "window state save
// failed: ..." and is not an error.
Status showWindow(const std::string& url, const std::string& title,
                  std::shared_ptr<const Signal> exitRequested, const NativeCiOptions& ci);

// The outcome of cycleWindow: the placement before and after, where they could be read.
struct WindowCycle {
  bool ok = false;
  std::optional<SavedWindowState> before;
  std::optional<SavedWindowState> after;
};

// Maximises the window, waits 550 ms, restores it and waits 650 ms (blocking the UI thread), then
// compares the placement before and after: Ok when x, y, width and height each moved by at most
// 12 pixels and the window is no longer maximised. Not Ok, without touching the window, when no
// placement can be read (a minimised window), and not Ok when none can be read afterwards. UI
// thread.
WindowCycle cycleWindow(platform::WindowPlacement& window);

}  // namespace zerin::host
