#pragma once
// Test support for code that waits: a clock the test moves, handed to the code as its PauseFunc;
// waiting for something to happen, with a hang guard instead of a time limit; and a thread that
// requests a stop once the code under test has reached the point the test means to cut short.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/stop.h"

namespace zerin::testing {

// How long the waits below keep trying before they give up, so that a test whose event never
// comes fails instead of hanging. Not a limit on how slow the machine may be.
inline constexpr std::chrono::seconds kHangGuard{30};

// Polls `done` until it holds; false when it still does not after the hang guard.
bool waitUntil(const std::function<bool()>& done);

// Pauses taken on this clock are recorded in order. Made kManual, a pause lasts until advance()
// moves the clock past its end; made kPassAtOnce, it returns at once as if its time had passed.
// Either way a stop that comes first ends it with false, as sleepFor does. The clock must outlive
// the code that pauses on it.
class TestClock {
 public:
  enum class Mode { kManual, kPassAtOnce };
  explicit TestClock(Mode mode = Mode::kManual) : mode_(mode) {}

  PauseFunc pause();
  // The pauses asked for so far, in order.
  std::vector<std::chrono::milliseconds> pauses() const;
  // Waits until `n` pauses were asked for; false when the hang guard passed first.
  bool waitForPauses(size_t n) const;
  // Moves the clock on by `d`, ending the pauses that end by then.
  void advance(std::chrono::milliseconds d);

 private:
  bool take(std::stop_token stop, std::chrono::milliseconds d);

  const Mode mode_;
  mutable std::mutex mu_;  // guards now_ and pauses_
  mutable std::condition_variable_any changed_;
  std::chrono::milliseconds now_{0};
  std::vector<std::chrono::milliseconds> pauses_;
};

// Requests a stop from a thread of its own as soon as `ready` holds (polled), or once the hang
// guard has passed without it, so that the code under test ends either way. The destructor waits
// for the thread.
class StopWhen {
 public:
  explicit StopWhen(std::function<bool()> ready);
  ~StopWhen() { join(); }
  StopWhen(const StopWhen&) = delete;
  StopWhen& operator=(const StopWhen&) = delete;

  std::stop_token token() const { return source_.get_token(); }
  // Waits for the stop; whether `ready` held when it came (false: the hang guard ended the wait).
  bool join();

 private:
  std::stop_source source_;
  bool ready_ = false;
  std::thread thread_;
};

}  // namespace zerin::testing
