#pragma once
// Where a top-level window sits on the screen: its outer rectangle, whether it is minimised or
// maximised, the rectangle it returns to when restored, and the work area of the monitor a
// rectangle lies on. Each operation matches one window-manager call of the Win32 backend
// (IsIconic, IsZoomed, GetWindowPlacement, GetWindowRect, MonitorFromRect with GetMonitorInfoW,
// ShowWindow, SetWindowPos), so that the placement logic above it stays the same everywhere.
//
// Rectangles are screen pixels of the window's outer frame: title bar and borders included.
//
// GTK: the window manager frames the window and answers asynchronously, and GTK may only be called
// on the UI thread. The backend keeps a snapshot of the window, updated on the UI thread from the
// window's configure, state and frame-extents events under the snapshot's own lock; the queries
// read that snapshot. Sizes are converted between the outer frame and GTK's client size with the
// frame extents the window manager publishes, so a rectangle set and read back is the same one.
// On Wayland a window cannot place itself: the compositor decides the position, the frame is the
// client area, and only the size and the maximised state take effect.

#include <chrono>
#include <memory>
#include <optional>

#include "platform/web_view.h"

namespace zerin::platform {

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The window's placement as the window manager keeps it.
struct NormalPlacement {
  bool shownMaximised = false;  // the window is shown maximised
  ScreenRect normal;            // the outer rectangle it has when restored
};

enum class ShowCommand {
  kRestore,   // back to the normal state, from minimised or maximised
  kMaximise,  // fill the work area
  kMinimise,  // iconify
};

class WindowPlacement {
 public:
  // Follows the top-level window `window` (a WebView's nativeHandle()) from now on. Returns null
  // for a null window. Call on the UI thread, after the window has been shown: the call waits up to
  // two seconds, handling the window system's events, until the window manager has framed the
  // window, so that outer sizes are known before the first placement is set.
  static std::unique_ptr<WindowPlacement> attach(NativeWindow window);

  // Call on the UI thread. The window may already be destroyed.
  virtual ~WindowPlacement() = default;

  // Queries, safe on any thread. After the window is destroyed: false, false, nothing, nothing.
  virtual bool minimised() const = 0;
  virtual bool maximised() const = 0;
  virtual std::optional<NormalPlacement> placement() const = 0;
  virtual std::optional<ScreenRect> windowRect() const = 0;

  // Changes, on the UI thread only. They take effect when the window manager has acted on them,
  // which on GTK is after the call returns; settle() lets that happen.
  virtual void show(ShowCommand command) = 0;
  // Moves and sizes the outer frame; keeps the stacking order and does not activate the window.
  virtual void setWindowRect(const ScreenRect& rect) = 0;

  // Blocks the UI thread for `d`, during which the window system's answers to earlier changes are
  // taken in (on GTK its pending events are handled; work queued with dispatch() does not run and
  // the page does not repaint). On Win32, whose window calls act at once, it only sleeps.
  virtual void settle(std::chrono::milliseconds d) = 0;
};

// The work area (the monitor minus panels and task bars) of the monitor that overlaps `rect` most,
// or of the nearest monitor when none overlaps it. Nothing when the monitors cannot be queried (no
// display). Call on the UI thread.
std::optional<ScreenRect> monitorWorkArea(const ScreenRect& rect);

}  // namespace zerin::platform
