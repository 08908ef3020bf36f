#pragma once
// The main window's remembered placement: position, size and maximised state, kept in one small
// JSON file per user, restored at start, saved every 750 ms while the window is open and once more
// when it closes.
//
// Sizes and positions are the window's outer frame in screen pixels. When the window is maximised
// the record holds the bounds it had last in the normal state, and `Maximized` is true.
//
// Process-wide memory: the last known normal bounds of the window, guarded by the placement lock,
// which also serialises every write of the placement file. Loading, applying and every successful
// reading of the placement update them; reading a maximised window falls back on them.
//
// Threads: applyWindowState and restoreWindowStateWithLoaded change the window and run on the UI
// thread, as do loadWindowState, clampWindowState and centeredDefaultWindow, which ask the window
// system for monitors. currentWindowPlacement, persistWindowState and windowStateInfo only read the
// window and may run on any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "json/json.h"
#include "json/record.h"
#include "platform/window_placement.h"

namespace zerin::host {

inline constexpr int kMinWindowWidth = 480;
inline constexpr int kMinWindowHeight = 360;
inline constexpr int kDefaultWindowWidth = 1054;
inline constexpr int kDefaultWindowHeight = 1026;
// The work area assumed when no monitor can be queried.
inline constexpr platform::ScreenRect kFallbackWorkArea{0, 0, 1920, 1080};
inline constexpr std::chrono::milliseconds kWindowStateSavePeriod{750};

// The placement record, which is also the file's content.
struct SavedWindowState {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool maximized = false;
  std::string savedAt;  // RFC 3339 in UTC ("2025-03-14T09:30:05.5Z"); empty for none
};
inline constexpr auto describe(const SavedWindowState*) {
  using namespace zerin::json;
  return fields(field("x", &SavedWindowState::x), field("y", &SavedWindowState::y),
                field("width", &SavedWindowState::width),
                field("height", &SavedWindowState::height),
                field("maximized", &SavedWindowState::maximized),
                field("savedAt", &SavedWindowState::savedAt));
}

// A placement and whether it came from the file.
struct LoadedWindowState {
  SavedWindowState state;
  bool loaded = false;
};

// The file's text: the record's keys in order, two-space indentation, one trailing line break.
std::string encodeWindowState(const SavedWindowState& s);
// Reads the file's text. Unknown keys are ignored and keys match without regard to letter case;
// missing keys keep their zero values. Fails on text that is not one JSON object, on a value of
// the wrong type, on a number that is not an integer and on a `savedAt` that is not RFC 3339.
Result<SavedWindowState> decodeWindowState(std::string_view text);

// Path of the placement file, evaluated anew on every call: $ZERIN_WINDOW_STATE_PATH when not
// empty; else "Vantorel/window_state.json" under the first of: $APPDATA with surrounding white
// space removed, the user's configuration directory, the program's directory.
std::string windowStateFile();

// The saved placement, clamped into the current work area, with Loaded set; or Loaded unset when
// the file is missing, unreadable, not a usable record, or smaller than 480 x 360.
LoadedWindowState loadWindowState();

// The work area of the monitor nearest `rect`, or kFallbackWorkArea when none can be queried.
platform::ScreenRect monitorWorkArea(const platform::ScreenRect& rect);

// Fits `s` into the work area `work`: the size shrinks to the work area but not below 480 x 360,
// then the window moves left (up) until its right (bottom) edge fits and right (down) until its
// left (top) edge is inside. `maximized` and `savedAt` pass through.
SavedWindowState clampToWorkArea(const SavedWindowState& s, const platform::ScreenRect& work);
// clampToWorkArea with the work area of the monitor nearest the record's rectangle.
SavedWindowState clampWindowState(const SavedWindowState& s);

// 1054 x 1026 (smaller on a smaller work area) centred in `work`, not maximised, no time stamp.
SavedWindowState centeredIn(const platform::ScreenRect& work);
// centeredIn the work area of the monitor nearest (0, 0, 1054, 1026).
SavedWindowState centeredDefaultWindow();

// Clamps `s`, remembers its bounds as the last known normal bounds, restores the window to its
// normal state, sets its outer rectangle, and maximises it when `s` says so.
void applyWindowState(platform::WindowPlacement& window, const SavedWindowState& s);

// Applies the loaded placement when there is one, else the centred default; returns what it
// applied, with the loaded flag passed in.
LoadedWindowState restoreWindowStateWithLoaded(platform::WindowPlacement& window,
                                               const LoadedWindowState& loaded);

// The window's placement now, stamped with the current time; nothing when the window is minimised
// or gone, or no rectangle of at least 480 x 360 is known for it.
std::optional<SavedWindowState> currentWindowPlacement(const platform::WindowPlacement& window);

// Writes the current placement to windowStateFile(): creates its directory, writes the text to the
// path with ".tmp" appended (owner-only permissions) and renames that over the path; when the
// rename fails, removes the path and renames once more. Fails with "window placement unavailable"
// when there is no placement to save, or with the file system's error.
Status persistWindowState(const platform::WindowPlacement& window);

// The periodic save: a task that waits `initialDelay`, then calls persistWindowState every 750 ms
// and ignores its result, until stopped.
class WindowStateAutosave {
 public:
  WindowStateAutosave(const platform::WindowPlacement& window,
                      std::chrono::milliseconds initialDelay);
  ~WindowStateAutosave();  // stops
  WindowStateAutosave(const WindowStateAutosave&) = delete;
  WindowStateAutosave& operator=(const WindowStateAutosave&) = delete;

  // Ends the task and returns once it has ended, so no save runs afterwards. Later calls return at
  // once.
  void stop();

 private:
  std::jthread thread_;
};
std::unique_ptr<WindowStateAutosave> startWindowStateAutosave(
    const platform::WindowPlacement& window, std::chrono::milliseconds initialDelay);

// The placement as an object for reports: `ok` (a placement was available), `restored` (as given:
// whether one was loaded at start), `path`, `x`, `y`, `width`, `height` (zeros when unavailable),
// `maximized`, `defaultWidth` and `defaultHeight`.
json::Value windowStateInfo(const platform::WindowPlacement& window, bool restored);

}  // namespace zerin::host
