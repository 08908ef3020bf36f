/*
 * Drives the scripted self-validation of the native window. The extension exists only when a
 * -ci-... option is set; it prepares capture, an optional resize and, with a report path, a
 * ValidationRun. The run binds zerinNativeReport, injects the options as window.__ZERIN_NATIVE_CI
 * ahead of the embedded script, and starts a watchdog thread. The first of the page's report or
 * the watchdog's timeout is the only report written, through the shared written_ flag. The window
 * closes 1500 ms after a page report, or at once after a timeout; window-cycle and exit-button
 * files go beside the report.
 */
#include "validation.h"

#include <charconv>
#include <cstdlib>

#include "base/clock.h"
#include "base/stop.h"
#include "build_info.h"
#include "ci_capture.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"

namespace zerin::host {

// The validation script, embedded at build time.
std::string_view validationScript();

namespace {

using namespace std::chrono_literals;

// The top-left position given to a window resized by -ci-resize.
constexpr int kResizeX = 80;
constexpr int kResizeY = 70;
// Used when ZERIN_CI_WATCHDOG_SECONDS is absent or invalid.
constexpr auto kDefaultWatchdog = 480s;
// The page's report ends the window this much later, so that the page can still act on it (the
// exit-button test clicks 250 ms after reporting).
constexpr auto kEndAfterReport = 1500ms;

// The record of R.window-cycle.json.
struct WindowCycleFile {
  SavedWindowState after;
  SavedWindowState before;
  bool ok = false;
};
inline constexpr auto describe(const WindowCycleFile*) {
  using namespace zerin::json;
  return fields(field("after", &WindowCycleFile::after), field("before", &WindowCycleFile::before),
                field("ok", &WindowCycleFile::ok));
}

// A decimal integer at the start of `s` (an optional sign, then digits); moves `s` past it.
std::optional<int64_t> leadingInteger(std::string_view& s) {
  // std::from_chars rejects a leading '+', so the sign is skipped here and applied after the
  // digits are read.
  size_t sign = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + sign, s.data() + s.size(), v);
  if (ec != std::errc()) return std::nullopt;
  if (sign && s[0] == '-') v = -v;
  // For example, "1280x720" yields 1280 and leaves "x720".
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return v;
}

// Writes one of the run's files beside the report; a failure is logged and goes no further.
void writeRunFile(const std::string& path, std::string_view text, std::string_view what) {
  platform::FileSystem& fs = platform::realFileSystem();
  // The parent directory is created first; the atomic write runs only if that succeeded.
  Status s = fs.makeDirs(platform::dirName(path), 0755);
  if (s) s = platform::atomicWrite(fs, path, text, 0600, what);
  if (!s) logLine(std::string(what) + " not written: " + s.error().text());
}

// `liveLookup` and `window` are objects in the report; other kinds do not decode.
Status objectOrNull(const json::Value& v, std::string_view key) {
  // Null, as for an absent key, and objects pass; a number, text or array fails with the key
  // named.
  if (v.isNull() || v.isObject()) return {};
  return fail(json::detail::kindError(v, "an object").wrap(key));
}

// zerinNativeCapture and zerinNativeReport take one text; anything else rejects the page's promise.
Result<std::string> oneText(std::string_view function, std::string_view argsJson) {
  auto args = json::read(argsJson);
  // Only a JSON array holding exactly one string passes, as in ["owner-main-ui"].
  if (args && args->isArray() && args->size() == 1 && args->elements()[0].isString()) {
    return std::string(args->elements()[0].stringValue());
  }
  return fail(std::string(function) + " takes one text", ErrorKind::kInvalid);
}

Result<NativeCiReport> decodeStrictly(std::string_view text) {
  auto read = json::readRecord<NativeCiReport>(text);
  if (!read) return fail(read.error().reason);
  ZERIN_TRY(objectOrNull(read->liveLookup, "liveLookup"));
  ZERIN_TRY(objectOrNull(read->window, "window"));
  // An empty liveLookup object is turned into null, so it reads the same as an absent one.
  if (read->liveLookup.isObject() && read->liveLookup.size() == 0) read->liveLookup = {};
  return std::move(*read);
}

}  // namespace

std::optional<SavedWindowState> validationResize(std::string_view resize) {
  std::optional<int64_t> width = leadingInteger(resize);
  // For "1280x720", width is 1280, the rest "x720" passes, and height becomes 720. "1280" alone,
  // "0x720" and "axb" all give nullopt; text after the height is ignored.
  if (!width || resize.empty() || resize[0] != 'x') return std::nullopt;
  resize.remove_prefix(1);
  std::optional<int64_t> height = leadingInteger(resize);
  if (!height || *width <= 0 || *height <= 0) return std::nullopt;
  SavedWindowState s;
  s.x = kResizeX;
  s.y = kResizeY;
  s.width = *width;
  s.height = *height;
  return s;
}

std::string validationInitScript(const NativeCiOptions& options) {
  // The options come before the script, so the script finds them already set when it runs.
  return "window.__ZERIN_NATIVE_CI=" + json::writeRecord(options, json::Style::kCompact) + ";\n" +
         std::string(validationScript());
}

std::chrono::milliseconds validationWatchdogDelay() {
  const char* text = std::getenv("ZERIN_CI_WATCHDOG_SECONDS");
  std::string_view s = text ? text : "";
  int64_t seconds = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds);
  // The whole value must be digits within 1 to 86400; "30s", "0" or "" give the 480 s default.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || seconds <= 0 ||
      seconds > 24 * 3600) {
    return kDefaultWatchdog;
  }
  return std::chrono::seconds(seconds);
}

NativeCiReport decodeNativeCIReport(std::string_view text) {
  Result<NativeCiReport> decoded = decodeStrictly(text);
  // Decoding never fails the caller: a bad report becomes an empty report carrying only the error
  // text.
  if (decoded) return std::move(*decoded);
  NativeCiReport empty;
  empty.error = decoded.error().text();
  return empty;
}

std::string encodeNativeCIReport(const NativeCiReport& report) {
  return json::writeRecord(report, json::Style::kIndented) + "\n";
}

void writeWindowCycleFile(const std::string& reportPath, const SavedWindowState& before,
                          const SavedWindowState& after, bool ok) {
  // The aggregate order after, before, ok follows the struct's field order.
  WindowCycleFile file{after, before, ok};
  writeRunFile(reportPath + ".window-cycle.json",
               json::writeRecord(file, json::Style::kIndented) + "\n", "window cycle file");
}

void writeExitButtonMarker(const std::string& reportPath) {
  // The marker holds the UTC time of the exit.
  writeRunFile(reportPath + ".exit-button", rfc3339Utc(std::chrono::system_clock::now()) + "\n",
               "exit-button marker");
}

ValidationRun::ValidationRun(std::string reportPath, WindowHost& window, PauseFunc pause)
    : reportPath_(std::move(reportPath)), window_(window), pause_(std::move(pause)) {}

ValidationRun::~ValidationRun() {
  // Assigning empty jthreads requests stop and joins each thread, watchdog first. Both threads use
  // this object, so they must end before its members are destroyed.
  watchdog_ = {};
  ending_ = {};
}

void ValidationRun::startWatchdog(std::chrono::milliseconds delay) {
  watchdog_ = std::jthread([this, delay](std::stop_token stop) {
    // When pause_ answers false, the thread ends without writing anything.
    if (!pause_(stop, delay)) return;
    NativeCiReport timeout;
    timeout.error = "native validation watchdog timeout";
    // The window is closed only if the timeout report was the first one written; a page report
    // that came first has its own ending thread.
    if (writeOnce(std::move(timeout))) window_.close();
  });
}

void ValidationRun::report(std::string_view text) {
  // A second report, or one arriving after the timeout, is dropped with no further action.
  if (!writeOnce(decodeNativeCIReport(text))) return;
  ending_ = std::jthread([this](std::stop_token stop) {
    if (pause_(stop, kEndAfterReport)) window_.close();
  });
}

bool ValidationRun::writeOnce(NativeCiReport r) {
  // exchange lets exactly one caller win, even when the watchdog thread and the page's report
  // race.
  if (written_.exchange(true)) return false;
  // These fields are filled here, replacing whatever the page sent for them.
  r.role = kBuildRole;
  r.version = kVersion;
  r.goos = platform::targetOS();
  r.goarch = platform::targetArch();
  r.generatedAt = rfc3339Utc(std::chrono::system_clock::now());
  r.window = window_.placementInfo();
  writeRunFile(reportPath_, encodeNativeCIReport(r), "validation report");
  return true;
}

namespace {

class ValidationExtension final : public WindowExtension {
 public:
  explicit ValidationExtension(NativeCiOptions options) : options_(std::move(options)) {}

  Status ready(WindowHost& window) override {
    // A failed capture setup fails ready before any resize or run starts.
    if (!options_.captureDir.empty()) ZERIN_TRY(setUpCapture(window.view()));
    // An empty or malformed -ci-resize gives nullopt and leaves the window where it is.
    if (std::optional<SavedWindowState> resize = validationResize(options_.resize)) {
      window.place(*resize);
    }
    // Without a report path there is no run and no watchdog; capture and resize still apply.
    if (!options_.reportPath.empty()) startRun(window);
    return {};
  }

  void onExit() override {
    // The marker is written only when the exit-button test was asked for and there is a report
    // path beside which to write it.
    if (options_.exitButtonTest && !options_.reportPath.empty()) {
      writeExitButtonMarker(options_.reportPath);
    }
  }

  void onWindowCycle(const WindowCycle& cycle) override {
    // The cycle file is written only when both the before and the after state are known.
    if (!options_.reportPath.empty() && cycle.before && cycle.after) {
      writeWindowCycleFile(options_.reportPath, *cycle.before, *cycle.after, cycle.ok);
    }
  }

  // Destroying the run stops and joins its watchdog and ending threads.
  void loopEnded() override { run_.reset(); }

 private:
  // Binding fails only for names that are not identifiers or are bound twice; the functions bound
  // here are neither.
  Status setUpCapture(platform::WebView& view) {
    // The directory must exist before any capture can be written into it.
    ZERIN_TRY_WRAP(platform::realFileSystem().makeDirs(options_.captureDir, 0755),
                   "create native capture directory");
    (void)view.bind(
        "zerinNativeCapture",
        [&view, dir = options_.captureDir](std::string_view args) -> Result<std::string> {
          ZERIN_TRY_ASSIGN(std::string name, oneText("zerinNativeCapture", args));
          // The page's promise resolves with the text "true" or "false".
          return captureNativeView(view, dir, name) ? "true" : "false";
        });
    return {};
  }

  // The report function, the validation script and the watchdog.
  void startRun(WindowHost& window) {
    run_ = std::make_unique<ValidationRun>(options_.reportPath, window);
    (void)window.view().bind(
        "zerinNativeReport", [run = run_.get()](std::string_view args) -> Result<std::string> {
          ZERIN_TRY_ASSIGN(std::string report, oneText("zerinNativeReport", args));
          run->report(report);
          return "true";
        });
    // The script is registered before the watchdog starts its countdown.
    window.view().addInitScript(validationInitScript(options_));
    run_->startWatchdog(validationWatchdogDelay());
  }

  NativeCiOptions options_;
  std::unique_ptr<ValidationRun> run_;
};

}  // namespace

std::unique_ptr<WindowExtension> newValidationExtension(const NativeCiOptions& options) {
  // With no -ci-... option there is no extension, and run() passes an empty list.
  if (!anyCiOption(options)) return nullptr;
  return std::make_unique<ValidationExtension>(options);
}

}  // namespace zerin::host
