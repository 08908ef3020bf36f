#pragma once
// The host's single top-level window: the web interface in a browser view, a few host functions
// the page can call, the remembered placement, and the window's message loop.

#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "base/signal.h"
#include "window_extension.h"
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
// `extensions` (window_extension.h) are made ready, in order, after the window is placed and
// before the page loads, and hear of the page functions above; each must outlive the call.
//
// Fails, at once, with "WebView2 initialization returned nil" when the window or its browser view
// cannot be made (no display, no engine), or with the error of an extension that could not be made
// ready. A failed final save is logged as "window state save failed: ..." and is not an error.
Status showWindow(const std::string& url, const std::string& title,
                  std::shared_ptr<const Signal> exitRequested,
                  std::span<WindowExtension* const> extensions);

// Maximises the window, waits 550 ms, restores it and waits 650 ms (blocking the UI thread), then
// compares the placement before and after: Ok when x, y, width and height each moved by at most
// 12 pixels and the window is no longer maximised. Not Ok, without touching the window, when no
// placement can be read (a minimised window), and not Ok when none can be read afterwards. UI
// thread.
WindowCycle cycleWindow(platform::WindowPlacement& window);

}  // namespace zerin::host
