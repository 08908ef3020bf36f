#pragma once
// The scripted self-validation run in the main window: started with a report path, the host adds
// its validation script to every document, the script drives the interface and the API and hands
// back one report, and the host completes it with its own facts, writes it and ends the window.
// A watchdog writes a report of its own when the page never reports. Exactly one report file is
// written per run.
//
// Files, all beside the report path R, owner-only (0600), R's directory created when missing
// (0755); failures to write them are logged and otherwise ignored, the run goes on:
//   R                     the report (encodeNativeCIReport)
//   R.exit-button         the time zerinNativeExit was called, when the exit-button test is on
//   R.window-cycle.json   both placements of the window cycle and its result
//
// The run rides along with the main window as one of its extensions (window_extension.h), made by
// the program's start only when a -ci-... option is given (newValidationExtension).
//
// Threads: ValidationRun::report runs on the UI thread; the watchdog and the delayed end run on
// tasks of their own and reach the window only through WindowHost::close and placementInfo.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/stop.h"
#include "ci_options.h"
#include "json/json.h"
#include "json/record.h"
#include "window_extension.h"
#include "window_state.h"

namespace zerin::host {

// The placement the resize option asks for: at x 80, y 70 with the given size, not maximised, when
// the text is two decimal integers separated by a lower-case "x" (anything after the second number
// is ignored) and both are above zero; nothing otherwise ("1280X720", "0x720", "wide").
std::optional<SavedWindowState> validationResize(std::string_view resize);

// What runs at the creation of every document in a validation run: "window.__ZERIN_NATIVE_CI=",
// the options as compact JSON, ";" and a line break, then the validation script (validation.js,
// embedded at build time).
std::string validationInitScript(const NativeCiOptions& options);

// The watchdog's delay: 480 s, or $ZERIN_CI_WATCHDOG_SECONDS when that holds a whole number of
// seconds above zero (for tests of the watchdog; anything else is ignored).
std::chrono::milliseconds validationWatchdogDelay();

// The persistence check's result as the script reports it.
struct NativeCiPersistence {
  bool writeOk = false;
  bool expectOk = false;
};
inline constexpr auto describe(const NativeCiPersistence*) {
  using namespace zerin::json;
  return fields(field("writeOk", &NativeCiPersistence::writeOk),
                field("expectOk", &NativeCiPersistence::expectOk));
}

// The report file's record, in the order of its keys. `role`, `version`, `window`, `goos`,
// `goarch` and `generatedAt` are always the host's.
struct NativeCiReport {
  bool ok = false;
  std::string role;
  std::string version;
  bool uiReady = false;
  bool manualButton = false;
  bool corridor = false;
  bool bus = false;
  std::optional<NativeCiPersistence> persistence;  // null when the script sent none
  json::Value liveLookup;                          // an object; left out when null or empty
  bool capture = false;
  json::Value window;  // WindowHost::placementInfo
  std::string goos;
  std::string goarch;
  std::string generatedAt;
  bool exitButton = false;
  bool refreshNotice = false;
  bool bus10 = false;
  bool devaDynamic = false;
  bool manualSafe = false;
  bool busTwoColumn = false;
  bool devaDrag = false;
  bool character64 = false;
  bool windowCycle = false;
  std::string error;  // left out when empty
};
inline constexpr auto describe(const NativeCiReport*) {
  using namespace zerin::json;
  using R = NativeCiReport;
  return fields(field("ok", &R::ok), field("role", &R::role), field("version", &R::version),
                field("uiReady", &R::uiReady), field("manualButton", &R::manualButton),
                field("corridor", &R::corridor), field("bus", &R::bus),
                field("persistence", &R::persistence),
                field("liveLookup", &R::liveLookup, kOmitEmpty), field("capture", &R::capture),
                field("window", &R::window), field("goos", &R::goos), field("goarch", &R::goarch),
                field("generatedAt", &R::generatedAt), field("exitButton", &R::exitButton),
                field("refreshNotice", &R::refreshNotice), field("bus10", &R::bus10),
                field("devaDynamic", &R::devaDynamic), field("manualSafe", &R::manualSafe),
                field("busTwoColumn", &R::busTwoColumn), field("devaDrag", &R::devaDrag),
                field("character64", &R::character64), field("windowCycle", &R::windowCycle),
                field("error", &R::error, kOmitEmpty));
}

// The page's report as a record: keys matched without regard to letter case, keys beyond the
// record dropped, an empty `liveLookup` dropped. Text that is not JSON, or a member of the wrong
// type, gives an empty record whose `error` is the decoding error's message.
NativeCiReport decodeNativeCIReport(std::string_view text);
// The file's text: the record with two-space indentation and one trailing line break.
std::string encodeNativeCIReport(const NativeCiReport& report);

// Writes R.window-cycle.json: `after` and `before` in the placement file's form, and `ok`.
void writeWindowCycleFile(const std::string& reportPath, const SavedWindowState& before,
                          const SavedWindowState& after, bool ok);
// Writes R.exit-button: the current time (RFC 3339, UTC) and a line break.
void writeExitButtonMarker(const std::string& reportPath);

// One run's report, written once: by the page's report or by the watchdog, whichever comes first.
class ValidationRun {
 public:
  // `window` ends the loop (saving the placement first) and describes the placement; it must
  // outlive the run. The watchdog and the delayed end wait with `pause`.
  ValidationRun(std::string reportPath, WindowHost& window, PauseFunc pause = sleepFor);
  // Stops the watchdog and the delayed end, and waits for them.
  ~ValidationRun();
  ValidationRun(const ValidationRun&) = delete;
  ValidationRun& operator=(const ValidationRun&) = delete;

  // Starts the watchdog: after `delay`, unless a report was written, writes the timeout report
  // ("native validation watchdog timeout") and ends the loop at once.
  void startWatchdog(std::chrono::milliseconds delay);

  // zerinNativeReport: decodes the page's report, sets the host's members, writes it and ends the
  // loop 1.5 s later. Does nothing when a report was written already. UI thread.
  void report(std::string_view text);

 private:
  // Completes `r` with the host's members and writes it, under the once-guard; false when a
  // report was written already.
  bool writeOnce(NativeCiReport r);

  std::string reportPath_;
  WindowHost& window_;
  const PauseFunc pause_;
  std::atomic<bool> written_{false};
  std::jthread watchdog_;
  std::jthread ending_;
};

// The validation run as the window's extension, made ready before the page loads:
//   - a capture directory: created (0755; failing the window with "create native capture
//     directory: <cause>") and zerinNativeCapture(name) bound (ci_capture.h);
//   - a resize option: the window placed at 80, 70 with that size (validationResize);
//   - a report path: zerinNativeReport(json) bound, the validation script added to every document
//     and the watchdog started, the run then ending the window by itself; with it,
//     zerinNativeWindowCycle also writes R.window-cycle.json and, with the exit-button test,
//     zerinNativeExit first writes R.exit-button.
// Null when no -ci-... option was given.
std::unique_ptr<WindowExtension> newValidationExtension(const NativeCiOptions& options);

}  // namespace zerin::host
