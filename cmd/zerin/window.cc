#include "window.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "base/clock.h"
#include "base/stop.h"
#include "json/json.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "platform/web_view.h"
#include "platform/window_placement.h"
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

// The open window as its extensions see it; the placement it settles on starts as the restored one.
class Host final : public WindowHost {
 public:
  Host(platform::WebView& view, platform::WindowPlacement& placement, CloseRoutine& close,
       bool loaded, SavedWindowState settleOn)
      : view_(view),
        placement_(placement),
        close_(close),
        loaded_(loaded),
        settleOn_(std::move(settleOn)) {}

  platform::WebView& view() override { return view_; }
  void place(const SavedWindowState& s) override {
    applyWindowState(placement_, s);
    settleOn_ = s;
  }
  json::Value placementInfo() override { return windowStateInfo(placement_, loaded_); }
  void close() override { close_(); }

  const SavedWindowState& settleOn() const { return settleOn_; }

 private:
  platform::WebView& view_;
  platform::WindowPlacement& placement_;
  CloseRoutine& close_;
  bool loaded_;
  SavedWindowState settleOn_;
};

// The extensions made ready so far; each hears of the loop's end once, in reverse order, when this
// goes.
class ReadyExtensions {
 public:
  explicit ReadyExtensions(std::span<WindowExtension* const> all) : all_(all) {}
  ~ReadyExtensions() {
    while (ready_ > 0) all_[--ready_]->loopEnded();
  }
  ReadyExtensions(const ReadyExtensions&) = delete;
  ReadyExtensions& operator=(const ReadyExtensions&) = delete;

  Status makeReady(WindowHost& host) {
    for (WindowExtension* e : all_) {
      ZERIN_TRY(e->ready(host));
      ++ready_;
    }
    return {};
  }
  template <typename Event>
  void tell(Event event) const {
    for (size_t i = 0; i < ready_; ++i) event(*all_[i]);
  }

 private:
  std::span<WindowExtension* const> all_;
  size_t ready_ = 0;
};

// The functions every window offers; its ready extensions hear of each call. Binding fails only
// for names that are not identifiers or are bound twice; these are neither.
void bindWindowFunctions(platform::WebView& view, platform::WindowPlacement& placement,
                         CloseRoutine& close, const ReadyExtensions& extensions) {
  (void)view.bind("zerinNativeExit",
                  [&close, &extensions](std::string_view args) -> Result<std::string> {
                    ZERIN_TRY(noArguments("zerinNativeExit", args));
                    extensions.tell([](WindowExtension& e) { e.onExit(); });
                    close();
                    return "true";
                  });
  (void)view.bind("zerinNativeWindowCycle",
                  [&placement, &extensions](std::string_view args) -> Result<std::string> {
                    ZERIN_TRY(noArguments("zerinNativeWindowCycle", args));
                    WindowCycle cycle = cycleWindow(placement);
                    extensions.tell([&cycle](WindowExtension& e) { e.onWindowCycle(cycle); });
                    return cycle.ok ? "true" : "false";
                  });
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
                  std::shared_ptr<const Signal> exitRequested,
                  std::span<WindowExtension* const> extensions) {
  LoadedWindowState saved = loadWindowState();

  std::unique_ptr<platform::WebView> view = platform::WebView::create(windowOptions(title, saved));
  if (!view) return fail("WebView2 initialization returned nil");
  DestroyOnReturn destroy{*view};
  std::unique_ptr<platform::WindowPlacement> placement =
      platform::WindowPlacement::attach(view->nativeHandle());
  if (!placement) return fail("WebView2 initialization returned nil");

  LoadedWindowState restored = restoreWindowStateWithLoaded(*placement, saved);

  CloseRoutine close(*view, *placement);
  // Declared before the extensions, which may reach it until they have heard the loop ended.
  Host host(*view, *placement, close, saved.loaded, restored.state);
  ReadyExtensions ready(extensions);
  bindWindowFunctions(*view, *placement, close, ready);

  std::jthread exitWaiter;
  if (exitRequested) {
    exitWaiter = std::jthread([exitRequested, &close](std::stop_token stop) {
      if (exitRequested->wait(stop)) close();
    });
  }

  ZERIN_TRY(ready.makeReady(host));

  std::unique_ptr<WindowStateAutosave> autosave =
      startWindowStateAutosave(*placement, kAutosaveDelay);

  view->navigate(url);

  std::jthread reapply;
  if (saved.loaded) {
    reapply = std::jthread(
        [dispatch = view->dispatcher(), &placement, state = host.settleOn()](std::stop_token stop) {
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
