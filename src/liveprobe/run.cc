// The probe run: window, bindings, watchdog and the report that ends it.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/text.h"
#include "liveprobe/files.h"
#include "liveprobe/probe.h"

namespace zerin::liveprobe {
namespace {

// How long the window stays open after a final report before it is closed.
constexpr auto kLinger = std::chrono::seconds(4);
// Seconds added to the page's own timeout before the watchdog acts, so that the page gets the
// first chance to report a timeout itself.
constexpr int64_t kWatchdogGrace = 20;
// Used when TimeoutSeconds is zero or negative.
constexpr int64_t kDefaultTimeout = 120;

// Shared by the loop thread, the watchdog and the delayed terminations. `mu` guards the report and
// the run error; the done signal has its own lock so that sending it never waits on `mu`.
struct RunState {
  std::mutex mu;
  Result report;
  std::optional<Error> runError;

  std::mutex doneMu;
  std::condition_variable_any doneCv;
  bool done = false;

  // done is set under doneMu because the watchdog's wait predicate reads it under that same lock.
  void signalDone() {
    {
      std::lock_guard lock(doneMu);
      done = true;  // a second signal finds the slot full and is dropped
    }
    doneCv.notify_all();
  }
};

// Stands in for a report from the page. It echoes the options, uses the command-line class as Job,
// and sets the job source to "owner-reference".
Result madeUpReport(const Options& o, std::string state, std::string error) {
  Result r;
  r.OK = false;
  r.State = std::move(state);
  r.Error = std::move(error);
  r.JobSource = "owner-reference";
  r.Name = o.Name;
  r.Server = o.Server;
  r.ServerID = o.ServerID;
  r.Race = o.Race;
  r.RaceName = o.RaceName;
  r.Job = o.Job;
  r.Stamp();
  return r;
}

// Only these states end the run; any other report is stored while the page keeps working.
bool isFinal(const Result& r) {
  return r.OK || r.State == "failed" || r.State == "blocked" || r.State == "timeout";
}

void sleepUnlessStopped(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate is always false, so the wait ends only when the duration has passed or a stop is
  // requested.
  cv.wait_for(lock, stop, d, [] { return false; });
}

// The page passes one argument, the JSON text of a report.
zerin::Result<std::string> reportArgument(std::string_view argsJson) {
  auto args = json::read(argsJson);
  if (!args || !args->isArray() || args->size() != 1 || !args->elements()[0].isString()) {
    return fail("zerinReport takes one text argument");
  }
  return std::string(args->elements()[0].stringValue());
}

}  // namespace

RunOutcome Run(Options o) {
  // Blank fields, after trimming, are rejected before any window is created.
  if (trimSpace(o.Name).empty() || trimSpace(o.ServerID).empty() || trimSpace(o.Race).empty()) {
    return {Result{}, Error("name, serverId and race are required", ErrorKind::kInvalid)};
  }
  if (o.TimeoutSeconds <= 0) o.TimeoutSeconds = kDefaultTimeout;
  if (o.DataPath.empty()) o.DataPath = std::filesystem::temp_directory_path().string();
  if (auto made = makeDirectories(o.DataPath); !made) return {Result{}, made.error()};

  // The timeout is passed to the page in milliseconds.
  jsConfig config{o.Name,     o.Server, o.ServerID, o.Race, o.RaceName,
                  o.Job,      o.TimeoutSeconds * 1000, 3};
  std::string script = documentScript(config);

  platform::WebViewOptions wo;
  wo.debug = false;
  wo.dataDirectory = o.DataPath;
  wo.autofocus = o.Visible;
  wo.title = "ZERIN PLAYNC LIVE \u2014 " + o.Name;
  wo.width = 1280;
  wo.height = 900;
  wo.iconId = 0;
  wo.centred = o.Visible;
  std::unique_ptr<platform::WebView> view = platform::WebView::create(wo);
  if (!view) return {Result{}, Error("WebView2 initialization returned nil")};
  // From here on the window goes when `view` does, on every way out.
  if (!o.Visible) positionProbeWindow(view->nativeHandle());

  RunState state;
  platform::Dispatcher dispatch = view->dispatcher();
  platform::WebView* window = view.get();
  // Termination is posted through the dispatcher onto the loop thread, so the watchdog and
  // lingering threads can call this safely.
  auto terminateSoon = [dispatch, window] { dispatch([window] { window->terminate(); }); };
  std::vector<std::jthread> lingering;  // touched on the loop thread only

  auto onReport = [&](std::string_view argsJson) -> zerin::Result<std::string> {
    std::string text = ZERIN_TRY(reportArgument(argsJson));
    auto decoded = json::readRecord<Result>(text);
    // A report that cannot be decoded records the run error, ends the run and closes the window at
    // once; the page gets "false" back.
    if (!decoded) {
      {
        std::lock_guard lock(state.mu);
        state.runError = decoded.error().reason.wrap("decode JS report");
      }
      state.signalDone();
      terminateSoon();
      return std::string("false");
    }
    Result report = std::move(*decoded);
    report.Stamp();
    // isFinal is checked before the report is moved under the lock.
    bool final = isFinal(report);
    {
      std::lock_guard lock(state.mu);
      state.report = std::move(report);
    }
    if (final) {
      state.signalDone();
      // Each final report starts a thread that closes the window after kLinger unless a stop is
      // requested first. Those threads are stopped at return and joined when the vector is
      // destroyed.
      lingering.emplace_back([terminateSoon](std::stop_token stop) {
        sleepUnlessStopped(stop, kLinger);
        if (!stop.stop_requested()) terminateSoon();
      });
    }
    return std::string("true");
  };
  if (auto bound = view->bind("zerinReport", onReport); !bound) return {Result{}, bound.error()};
  view->addInitScript(script);

  std::string start = searchAddress(o.Name, o.Race, o.ServerID);
  if (!trimSpace(o.ProfileURL).empty()) {
    auto profile = validateOfficialProfileURL(o.ProfileURL, o.ServerID);
    if (!profile) return {Result{}, profile.error()};
    start = *profile;
  }

  auto budget = std::chrono::seconds(o.TimeoutSeconds + kWatchdogGrace);
  // The watchdog returns quietly if done is signalled or a stop is requested. Once the budget runs
  // out, it keeps any report that already has a state, otherwise stores a timeout report, and then
  // closes the window.
  std::jthread watchdog([&state, &o, budget, terminateSoon](std::stop_token stop) {
    {
      std::unique_lock lock(state.doneMu);
      if (state.doneCv.wait_for(lock, stop, budget, [&] { return state.done; })) return;
      if (stop.stop_requested()) return;
    }
    {
      std::lock_guard lock(state.mu);
      if (state.report.State.empty()) {
        state.report = madeUpReport(o, "timeout", "native watchdog timeout");
      }
    }
    terminateSoon();
  });

  view->setSize(1280, 900, platform::SizeHint::kFixed);
  view->navigate(start);
  // Blocks until the window is terminated by a final report, a decode failure or the watchdog.
  view->run();
  view->destroy();

  RunOutcome out;
  {
    // Copied under the lock: a late watchdog cannot change what is returned.
    std::lock_guard lock(state.mu);
    if (state.runError) {
      // A decode error comes first; the last stored report is returned with it.
      out = {state.report, state.runError};
    } else {
      if (state.report.State.empty()) {
        state.report = madeUpReport(o, "failed", "WebView2 closed without a terminal report");
      }
      out.report = state.report;
      if (!out.report.OK) {
        out.error = Error("PLAYNC lookup " + o.Name + " failed: " + out.report.Error);
      }
    }
  }
  // The watchdog and lingering threads are declared after state and view, so their destructors
  // join them before the objects they use are destroyed.
  watchdog.request_stop();
  for (auto& t : lingering) t.request_stop();
  return out;
}

}  // namespace zerin::liveprobe
