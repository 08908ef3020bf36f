#include "window.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/clock.h"
#include "base/stop.h"
#include "ci_capture.h"
#include "json/json.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "platform/web_view.h"
#include "platform/window_placement.h"
#include "validation.h"
#include "window_state.h"

namespace zerin::host {

// The program's icon, embedded at build time.
std::string_view programIcon();

namespace {

using namespace std::chrono_literals;

constexpr auto kAutosaveDelay = 2s;
// A loaded placement is applied once more after this delay, when the window has settled.
constexpr auto kReapplyDelay = 220ms;
constexpr auto kCycleMaximisedWait = 550ms;
constexpr auto kCycleRestoredWait = 650ms;
constexpr int64_t kCycleTolerance = 12;

std::string env(const char* name) { return platform::environmentValue(name); }

platform::WebViewOptions windowOptions(const std::string& title, const LoadedWindowState& saved) {
  platform::WebViewOptions o;
  o.title = title;
  o.width = saved.loaded ? static_cast<int>(saved.state.width) : kDefaultWindowWidth;
  o.height = saved.loaded ? static_cast<int>(saved.state.height) : kDefaultWindowHeight;
  o.centred = !saved.loaded;
  o.iconId = 1;
  o.iconImage = std::string(programIcon());
  o.dataDirectory = mainWebViewDataPath();
  o.debug = false;
  o.autofocus = true;
  return o;
}

// The page functions here take no arguments; anything else rejects the page's promise.
Status noArguments(std::string_view function, std::string_view argsJson) {
  auto args = json::read(argsJson);
  if (args && args->isArray() && args->size() == 0) return {};
  return fail(std::string(function) + " takes no arguments", ErrorKind::kInvalid);
}

// The validation functions take one text.
Result<std::string> oneText(std::string_view function, std::string_view argsJson) {
  auto args = json::read(argsJson);
  if (args && args->isArray() && args->size() == 1 && args->elements()[0].isString()) {
    return std::string(args->elements()[0].stringValue());
  }
  return fail(std::string(function) + " takes one text", ErrorKind::kInvalid);
}

// Saves the placement and ends the message loop, on the UI thread; only its first call acts. Safe
// to call from any thread while the window's loop may still run.
class CloseRoutine {
 public:
  CloseRoutine(platform::WebView& view, const platform::WindowPlacement& placement)
      : view_(view), dispatch_(view.dispatcher()), placement_(placement) {}

  void operator()() {
    if (done_.exchange(true)) return;
    dispatch_([this] {
      (void)persistWindowState(placement_);
      view_.terminate();
    });
  }

 private:
  platform::WebView& view_;
  platform::Dispatcher dispatch_;
  const platform::WindowPlacement& placement_;
  std::atomic<bool> done_{false};
};

// Destroys the window on every way out of showWindow.
struct DestroyOnReturn {
  platform::WebView& view;
  ~DestroyOnReturn() { view.destroy(); }
};

bool near(int64_t a, int64_t b) { return std::abs(a - b) <= kCycleTolerance; }

// Binding fails only for names that are not identifiers or are bound twice; the functions bound
// here are neither.

// The validation capture directory and the function that captures into it.
Status setUpCapture(platform::WebView& view, const std::string& dir) {
  ZERIN_TRY_WRAP(platform::realFileSystem().makeDirs(dir, 0755), "create native capture directory");
  (void)view.bind("zerinNativeCapture", [&view, dir](std::string_view args) -> Result<std::string> {
    ZERIN_TRY_ASSIGN(std::string name, oneText("zerinNativeCapture", args));
    return captureNativeView(view, dir, name) ? "true" : "false";
  });
  return {};
}

// The functions every window offers; in a validation run they also leave their files beside the
// report.
void bindWindowFunctions(platform::WebView& view, platform::WindowPlacement& placement,
                         CloseRoutine& close, const NativeCiOptions& ci) {
  (void)view.bind("zerinNativeExit", [&close, &ci](std::string_view args) -> Result<std::string> {
    ZERIN_TRY(noArguments("zerinNativeExit", args));
    if (ci.exitButtonTest && !ci.reportPath.empty()) writeExitButtonMarker(ci.reportPath);
    close();
    return "true";
  });
  (void)view.bind("zerinNativeWindowCycle",
                  [&placement, &ci](std::string_view args) -> Result<std::string> {
                    ZERIN_TRY(noArguments("zerinNativeWindowCycle", args));
                    WindowCycle cycle = cycleWindow(placement);
                    if (!ci.reportPath.empty() && cycle.before && cycle.after) {
                      writeWindowCycleFile(ci.reportPath, *cycle.before, *cycle.after, cycle.ok);
                    }
                    return cycle.ok ? "true" : "false";
                  });
}

// The report function, the validation script and the watchdog; the run ends the window through the
// close routine.
std::unique_ptr<ValidationRun> startValidation(platform::WebView& view,
                                               const platform::WindowPlacement& placement,
                                               bool restored, CloseRoutine& close,
                                               const NativeCiOptions& ci) {
  auto run =
      std::make_unique<ValidationRun>(ci.reportPath, placement, restored, [&close] { close(); });
  (void)view.bind("zerinNativeReport",
                  [run = run.get()](std::string_view args) -> Result<std::string> {
                    ZERIN_TRY_ASSIGN(std::string report, oneText("zerinNativeReport", args));
                    run->report(report);
                    return "true";
                  });
  view.addInitScript(validationInitScript(ci));
  run->startWatchdog(validationWatchdogDelay());
  return run;
}

}  // namespace

std::string mainWebViewDataPath() {
  std::string path = env("ZERIN_MAIN_WEBVIEW2_PATH");
  if (!path.empty()) return path;
  std::string base;
  if (auto config = platform::userConfigDir(); config && !config->empty()) {
    base = *config;
  } else {
    base = env("APPDATA");
  }
  return platform::joinPath(platform::joinPath(base, "Vantorel"), "WebView2");
}

WindowCycle cycleWindow(platform::WindowPlacement& window) {
  WindowCycle c;
  c.before = currentWindowPlacement(window);
  if (!c.before) return c;
  window.show(platform::ShowCommand::kMaximise);
  window.settle(kCycleMaximisedWait);
  window.show(platform::ShowCommand::kRestore);
  window.settle(kCycleRestoredWait);
  c.after = currentWindowPlacement(window);
  if (!c.after) return c;
  const SavedWindowState &before = *c.before, &after = *c.after;
  c.ok = near(before.x, after.x) && near(before.y, after.y) && near(before.width, after.width) &&
         near(before.height, after.height) && !after.maximized;
  return c;
}

Status showWindow(const std::string& url, const std::string& title,
                  std::shared_ptr<const Signal> exitRequested, const NativeCiOptions& ci) {
  LoadedWindowState saved = loadWindowState();

  std::unique_ptr<platform::WebView> view = platform::WebView::create(windowOptions(title, saved));
  if (!view) return fail("WebView2 initialization returned nil");
  DestroyOnReturn destroy{*view};
  std::unique_ptr<platform::WindowPlacement> placement =
      platform::WindowPlacement::attach(view->nativeHandle());
  if (!placement) return fail("WebView2 initialization returned nil");

  if (!ci.captureDir.empty()) ZERIN_TRY(setUpCapture(*view, ci.captureDir));

  LoadedWindowState restored = restoreWindowStateWithLoaded(*placement, saved);

  CloseRoutine close(*view, *placement);
  bindWindowFunctions(*view, *placement, close, ci);

  std::jthread exitWaiter;
  if (exitRequested) {
    exitWaiter = std::jthread([exitRequested, &close](std::stop_token stop) {
      if (exitRequested->wait(stop)) close();
    });
  }

  if (std::optional<SavedWindowState> resize = validationResize(ci.resize)) {
    applyWindowState(*placement, *resize);
    // The loaded placement's second application below must not undo the size asked for.
    restored.state = *resize;
  }

  std::unique_ptr<WindowStateAutosave> autosave =
      startWindowStateAutosave(*placement, kAutosaveDelay);

  std::unique_ptr<ValidationRun> validation;
  if (!ci.reportPath.empty())
    validation = startValidation(*view, *placement, saved.loaded, close, ci);

  view->navigate(url);

  std::jthread reapply;
  if (saved.loaded) {
    reapply = std::jthread(
        [dispatch = view->dispatcher(), &placement, state = restored.state](std::stop_token stop) {
          if (!sleepFor(stop, kReapplyDelay)) return;
          dispatch([&placement, state] { applyWindowState(*placement, state); });
        });
  }

  view->run();

  autosave->stop();
  // After the user closed the window it is gone and this save fails; the periodic save, at most
  // 750 ms old, then holds the last placement.
  if (Status s = persistWindowState(*placement); !s) {
    logLine("window state save failed: " + s.error().text());
  }
  return {};
}

}  // namespace zerin::host
