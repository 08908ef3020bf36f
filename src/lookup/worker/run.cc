// The probe run: window, bindings, watchdog and the report that ends it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/stop.h"
#include "base/text.h"
#include "lookup/contract/official_site.h"
#include "lookup/worker/probe.h"
#include "platform/file_system.h"
#include "platform/user_dirs.h"

namespace zerin::lookup {
namespace {

constexpr auto kLinger = std::chrono::seconds(4);
constexpr int64_t kWatchdogGrace = 20;
constexpr int64_t kDefaultTimeout = 120;
constexpr int64_t kMaxTimeout = 1'000'000;

// Shared by the loop thread, the watchdog and the delayed terminations. `mu` guards the report and
// the run error; the done signal has its own lock so that sending it never waits on `mu`.
struct RunState {
  std::mutex mu;
  Report report;
  std::optional<Error> runError;

  std::mutex doneMu;
  std::condition_variable_any doneCv;
  bool done = false;

  void signalDone() {
    {
      std::lock_guard lock(doneMu);
      done = true;  // a second signal finds the slot full and is dropped
    }
    doneCv.notify_all();
  }
};

Report madeUpReport(const Options& o, std::string state, std::string error) {
  Report r;
  static_cast<Identity&>(r) = o;
  r.ok = false;
  r.state = std::move(state);
  r.error = std::move(error);
  r.jobSource = "owner-reference";
  r.stamp();
  return r;
}

bool isFinal(const Report& r) {
  return r.ok || r.state == "failed" || r.state == "blocked" || r.state == "timeout";
}

// The page passes one argument, the JSON text of a report.
Result<std::string> reportArgument(std::string_view argsJson) {
  auto args = json::read(argsJson);
  if (!args || !args->isArray() || args->size() != 1 || !args->elements()[0].isString()) {
    return fail("zerinReport takes one text argument");
  }
  return std::string(args->elements()[0].stringValue());
}

// One run after its checks: the window and everything that must outlive its loop. Declared
// members go in reverse order, so the tasks are joined before the state they use goes away, and
// the window is destroyed on every way out.
class ProbeRun {
 public:
  explicit ProbeRun(const Options& o) : o_(o) {}

  zerin::Status open(const std::string& script) {
    platform::WebViewOptions wo;
    wo.debug = false;
    wo.dataDirectory = o_.dataPath;
    wo.autofocus = o_.visible;
    wo.title = "ZERIN PLAYNC LIVE \u2014 " + o_.name;
    wo.width = 1280;
    wo.height = 900;
    wo.iconId = 0;
    wo.centred = o_.visible;
    // Nobody looks at the hidden probe: software drawing spares the engine its graphics stack.
    wo.accelerated = o_.visible;
    view_ = platform::WebView::create(wo);
    if (!view_) return fail("WebView2 initialization returned nil");
    if (!o_.visible) positionProbeWindow(view_->nativeHandle());
    platform::Dispatcher dispatch = view_->dispatcher();
    platform::WebView* window = view_.get();
    terminateSoon_ = [dispatch, window] { dispatch([window] { window->terminate(); }); };
    ZERIN_TRY(view_->bind("zerinReport", [this](std::string_view args) { return onReport(args); }));
    view_->addInitScript(script);
    return {};
  }

  RunOutcome run(const std::string& start) {
    startWatchdog();
    view_->setSize(1280, 900, platform::SizeHint::kFixed);
    view_->navigate(start);
    view_->run();
    view_->destroy();
    RunOutcome out = outcome();
    watchdog_.request_stop();
    for (auto& t : lingering_) t.request_stop();
    return out;
  }

 private:
  // Called on the window's thread with the page's arguments: the JSON text of one report.
  Result<std::string> onReport(std::string_view argsJson) {
    ZERIN_TRY_ASSIGN(std::string text, reportArgument(argsJson));
    auto decoded = json::readRecord<Report>(text);
    if (!decoded) {
      {
        std::lock_guard lock(state_.mu);
        state_.runError = decoded.error().reason.wrap("decode JS report");
      }
      state_.signalDone();
      terminateSoon_();
      return std::string("false");
    }
    Report report = std::move(*decoded);
    report.stamp();
    bool final = isFinal(report);
    {
      std::lock_guard lock(state_.mu);
      state_.report = std::move(report);
    }
    if (final) {
      state_.signalDone();
      // The page keeps running a while after its final report.
      lingering_.emplace_back([terminate = terminateSoon_](std::stop_token stop) {
        sleepFor(stop, kLinger);
        if (!stop.stop_requested()) terminate();
      });
    }
    return std::string("true");
  }

  void startWatchdog() {
    auto budget = std::chrono::seconds(o_.timeoutSeconds + kWatchdogGrace);
    watchdog_ = std::jthread([this, budget](std::stop_token stop) {
      {
        std::unique_lock lock(state_.doneMu);
        if (state_.doneCv.wait_for(lock, stop, budget, [&] { return state_.done; })) return;
        if (stop.stop_requested()) return;
      }
      {
        std::lock_guard lock(state_.mu);
        // A report the page stored is kept, final or not.
        if (state_.report.state.empty()) {
          state_.report = madeUpReport(o_, "timeout", "native watchdog timeout");
        }
      }
      terminateSoon_();
    });
  }

  // Copied under the lock, so a late watchdog cannot change what is returned.
  RunOutcome outcome() {
    std::lock_guard lock(state_.mu);
    if (state_.runError) return {state_.report, state_.runError};
    if (state_.report.state.empty()) {
      state_.report = madeUpReport(o_, "failed", "WebView2 closed without a terminal report");
    }
    RunOutcome out{state_.report, std::nullopt};
    if (!out.report.ok)
      out.error = Error("PLAYNC lookup " + o_.name + " failed: " + out.report.error);
    return out;
  }

  const Options& o_;
  std::unique_ptr<platform::WebView> view_;
  std::function<void()> terminateSoon_;  // queues the end of the loop onto the window's thread
  RunState state_;
  std::vector<std::jthread> lingering_;  // touched on the window's thread only
  std::jthread watchdog_;
};

}  // namespace

RunOutcome run(Options o) {
  if (trimSpace(o.name).empty() || trimSpace(o.serverId).empty() || trimSpace(o.race).empty()) {
    return {Report{}, Error("name, serverId and race are required", ErrorKind::kInvalid)};
  }
  if (o.timeoutSeconds <= 0) o.timeoutSeconds = kDefaultTimeout;
  // Keeps the time arithmetic in range; far beyond any useful budget.
  if (o.timeoutSeconds > kMaxTimeout) o.timeoutSeconds = kMaxTimeout;
  if (o.dataPath.empty()) o.dataPath = platform::tempDir();
  if (auto made = platform::realFileSystem().makeDirs(o.dataPath, 0700); !made) {
    return {Report{}, made.error()};
  }

  JsConfig config{o, o.timeoutSeconds * 1000, 3};
  ProbeRun run(o);
  if (auto opened = run.open(documentScript(config)); !opened) return {Report{}, opened.error()};

  std::string start = searchAddress(o.name, o.race, o.serverId);
  if (!trimSpace(o.profileUrl).empty()) {
    auto profile = validateOfficialProfileURL(o.profileUrl, o.serverId);
    if (!profile) return {Report{}, profile.error()};
    start = *profile;
  }
  return run.run(start);
}

}  // namespace zerin::lookup
