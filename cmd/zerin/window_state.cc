/*
 * Keeps the main window's placement: it reads and writes the JSON record, fits records into a
 * monitor's work area, applies them to the window and reads the window back. Loads, applies and
 * usable readings all update the process-wide last normal bounds under placementLock, and a
 * maximised window is reported with those bounds. A save reads the placement first, then holds the
 * same lock while writing the file through a temporary, so no two saves in the process overlap.
 */
#include "window_state.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/stop.h"
#include "base/text.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/user_dirs.h"

namespace zerin::host {
namespace {

using platform::ScreenRect;

// The window's last known normal bounds, and the placement file: one lock for both.
std::mutex placementLock;
// Empty until a load, an apply or a usable reading records a rectangle; until then a maximised
// window has no placement to report.
std::optional<ScreenRect> lastNormalBounds;  // guarded by placementLock

bool usable(const ScreenRect& r) {
  return r.width() >= kMinWindowWidth && r.height() >= kMinWindowHeight;
}

// Saved numbers may be anything an int64 holds; rectangles are computed in a range where no sum
// overflows and every monitor still lies inside.
int screenInt(int64_t v) {
  // 2^29 is 536870912, so x plus width stays below 2^30, far inside int; a saved x of 2^40 becomes
  // 536870912.
  constexpr int64_t kLimit = int64_t{1} << 29;
  return static_cast<int>(std::clamp<int64_t>(v, -kLimit, kLimit));
}

// Position and size become edges: {120, 80, 1054, 1026} gives left 120, top 80, right 1174, bottom
// 1106.
ScreenRect rectOf(const SavedWindowState& s) {
  int x = screenInt(s.x), y = screenInt(s.y);
  return {x, y, x + screenInt(s.width), y + screenInt(s.height)};
}

SavedWindowState stateOf(const ScreenRect& r, bool maximized) {
  return {r.left,     r.top,     r.width(),
          r.height(), maximized, rfc3339Utc(std::chrono::system_clock::now())};
}

std::string env(const char* name) { return platform::environmentValue(name); }

// Replaces the file at `path` with `text` through `path`.tmp, so a reader never sees half a file.
// Runs under placementLock.
Status writePlacementFileLocked(const std::string& path, const std::string& text) {
  platform::FileSystem& fs = platform::realFileSystem();
  ZERIN_TRY(fs.makeDirs(platform::dirName(path), 0755));
  ZERIN_TRY_ASSIGN(platform::OpenFile tmp, fs.createFile(path + ".tmp", 0600));
  return platform::finishTemp(fs, tmp, 0600, text, path, platform::MoveRule::kRemoveTargetAndRetry);
}

}  // namespace

std::string encodeWindowState(const SavedWindowState& s) {
  return json::writeRecord(s, json::Style::kIndented) + "\n";
}

Result<SavedWindowState> decodeWindowState(std::string_view text) {
  auto value = json::read(text);
  if (!value) return std::unexpected(value.error().reason);
  Result<SavedWindowState> s = json::fromValue<SavedWindowState>(*value);
  if (!s) return s;
  // Type checks come from the record description; the time format is checked only when savedAt is
  // a string, so an empty savedAt is refused while a missing one stays empty.
  const json::Value* at = json::detail::findKey(*value, "savedAt");
  if (at && at->isString() && !isRfc3339(at->stringValue())) {
    return fail("savedAt: " + quote(at->stringValue()) + " is not an RFC 3339 time",
                ErrorKind::kInvalid);
  }
  return s;
}

std::string windowStateFile() {
  std::string path = env("ZERIN_WINDOW_STATE_PATH");
  if (!path.empty()) return path;
  std::string base(trimSpace(env("APPDATA")));
  if (base.empty()) {
    if (auto config = platform::userConfigDir()) base = *config;
  }
  if (base.empty()) {
    if (auto exe = platform::executablePath()) base = platform::dirName(*exe);
  }
  return platform::joinPath(platform::joinPath(base, "Vantorel"), "window_state.json");
}

LoadedWindowState loadWindowState() {
  auto text = platform::realFileSystem().readFile(windowStateFile());
  if (!text) return {};
  auto saved = decodeWindowState(*text);
  // The minimum is checked on the stored size, before clamping, so a stored width of 479 is
  // refused even though clamping would raise it to 480.
  if (!saved || saved->width < kMinWindowWidth || saved->height < kMinWindowHeight) return {};
  SavedWindowState clamped = clampWindowState(*saved);
  std::lock_guard lock(placementLock);
  lastNormalBounds = rectOf(clamped);
  return {clamped, true};
}

ScreenRect monitorWorkArea(const ScreenRect& rect) {
  return platform::monitorWorkArea(rect).value_or(kFallbackWorkArea);
}

// Size is fitted before position, so the position uses the final size: {5000, 3000, 800, 600} in
// 1920 x 1080 gives x = min(5000, 1920 - 800) = 1120 and y = 480. The minimum wins over a smaller
// work area: in 400 x 300 at (100, 100) the width becomes 480 and x is pushed back to 100, so the
// window reaches past the right edge.
SavedWindowState clampToWorkArea(const SavedWindowState& s, const ScreenRect& work) {
  SavedWindowState c = s;
  c.width = std::max<int64_t>(std::min<int64_t>(c.width, work.width()), kMinWindowWidth);
  c.x = std::max<int64_t>(std::min<int64_t>(c.x, work.right - c.width), work.left);
  c.height = std::max<int64_t>(std::min<int64_t>(c.height, work.height()), kMinWindowHeight);
  c.y = std::max<int64_t>(std::min<int64_t>(c.y, work.bottom - c.height), work.top);
  return c;
}

SavedWindowState clampWindowState(const SavedWindowState& s) {
  return clampToWorkArea(s, host::monitorWorkArea(rectOf(s)));
}

// Halves round down: in 1920 x 1080 the default sits at x = (1920 - 1054) / 2 = 433, y = (1080 -
// 1026) / 2 = 27; in 1366 x 728 the height shrinks to 728 and y is 0.
SavedWindowState centeredIn(const ScreenRect& work) {
  SavedWindowState s;
  s.width = std::min(kDefaultWindowWidth, work.width());
  s.height = std::min(kDefaultWindowHeight, work.height());
  s.x = work.left + (work.width() - s.width) / 2;
  s.y = work.top + (work.height() - s.height) / 2;
  return s;
}

SavedWindowState centeredDefaultWindow() {
  return centeredIn(host::monitorWorkArea({0, 0, kDefaultWindowWidth, kDefaultWindowHeight}));
}

void applyWindowState(platform::WindowPlacement& window, const SavedWindowState& s) {
  SavedWindowState c = clampWindowState(s);
  {
    // The bounds are recorded before the window moves, and the lock is released before any call on
    // the window.
    std::lock_guard lock(placementLock);
    lastNormalBounds = rectOf(c);
  }
  // Restoring first sets the rectangle on the normal state; maximising comes last, so that
  // rectangle stays the bounds the window returns to.
  window.show(platform::ShowCommand::kRestore);
  window.setWindowRect(rectOf(c));
  if (c.maximized) window.show(platform::ShowCommand::kMaximise);
}

LoadedWindowState restoreWindowStateWithLoaded(platform::WindowPlacement& window,
                                               const LoadedWindowState& loaded) {
  if (loaded.loaded) {
    applyWindowState(window, loaded.state);
    return loaded;
  }
  SavedWindowState fallback = centeredDefaultWindow();
  applyWindowState(window, fallback);
  return {fallback, false};
}

std::optional<SavedWindowState> currentWindowPlacement(const platform::WindowPlacement& window) {
  if (window.minimised()) return std::nullopt;
  std::optional<platform::NormalPlacement> placement = window.placement();
  if (!placement) return std::nullopt;
  bool maximized = window.maximised() || placement->shownMaximised;
  std::lock_guard lock(placementLock);
  if (maximized) {
    // Only the placement's normal rectangle can refresh the memory here; when it is under 480 x
    // 360 the last known bounds answer instead, and when none are known the reading fails.
    if (usable(placement->normal)) lastNormalBounds = placement->normal;
    if (!lastNormalBounds) return std::nullopt;
    return stateOf(*lastNormalBounds, true);
  }
  std::optional<ScreenRect> rect = window.windowRect();
  // The outer rectangle is preferred; a 300 x 200 one falls back on a normal rectangle of {10, 10,
  // 610, 510}, which is reported as 600 x 500.
  ScreenRect taken = rect && usable(*rect) ? *rect : placement->normal;
  if (!usable(taken)) return std::nullopt;
  lastNormalBounds = taken;
  return stateOf(taken, false);
}

Status persistWindowState(const platform::WindowPlacement& window) {
  std::optional<SavedWindowState> current = currentWindowPlacement(window);
  if (!current) return fail("window placement unavailable");
  // currentWindowPlacement takes placementLock itself and std::mutex is not recursive, so the
  // reading comes first and the lock covers only the path and the write.
  std::lock_guard lock(placementLock);
  return writePlacementFileLocked(windowStateFile(), encodeWindowState(*current));
}

WindowStateAutosave::WindowStateAutosave(const platform::WindowPlacement& window,
                                         std::chrono::milliseconds initialDelay)
    : thread_([&window, initialDelay](std::stop_token stop) {
        // The first save comes one period after initialDelay, about 850 ms in with 100 ms; a false
        // from sleepFor ends the task, and `window` must outlive it until stop() has joined.
        if (initialDelay.count() > 0 && !sleepFor(stop, initialDelay)) return;
        while (sleepFor(stop, kWindowStateSavePeriod)) (void)persistWindowState(window);
      }) {}

WindowStateAutosave::~WindowStateAutosave() { stop(); }

void WindowStateAutosave::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

std::unique_ptr<WindowStateAutosave> startWindowStateAutosave(
    const platform::WindowPlacement& window, std::chrono::milliseconds initialDelay) {
  return std::make_unique<WindowStateAutosave>(window, initialDelay);
}

json::Value windowStateInfo(const platform::WindowPlacement& window, bool restored) {
  std::optional<SavedWindowState> current = currentWindowPlacement(window);
  // An unavailable placement still yields a full object, with ok false and the zeros of a default
  // record.
  SavedWindowState s = current.value_or(SavedWindowState{});
  json::Value info = json::Value::object();
  info.set("ok", json::Value::boolean(current.has_value()));
  info.set("restored", json::Value::boolean(restored));
  info.set("path", json::Value::string(windowStateFile()));
  info.set("x", json::Value::integer(s.x));
  info.set("y", json::Value::integer(s.y));
  info.set("width", json::Value::integer(s.width));
  info.set("height", json::Value::integer(s.height));
  info.set("maximized", json::Value::boolean(s.maximized));
  info.set("defaultWidth", json::Value::integer(kDefaultWindowWidth));
  info.set("defaultHeight", json::Value::integer(kDefaultWindowHeight));
  return info;
}

}  // namespace zerin::host
