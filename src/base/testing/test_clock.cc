/*
 * Test timing helpers: waitUntil polls a condition every 10 ms up to kHangGuard, TestClock stands
 * in for sleepFor with a clock that records each pause and moves only on advance or, in
 * kPassAtOnce mode, at once, and StopWhen requests a stop from its own thread once a condition
 * holds.
 */
#include "base/testing/test_clock.h"

namespace zerin::testing {

bool waitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

PauseFunc TestClock::pause() {
  return [this](std::stop_token stop, std::chrono::milliseconds d) { return take(stop, d); };
}

bool TestClock::take(std::stop_token stop, std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  pauses_.push_back(d);
  const auto end = now_ + d;
  // A pause whose stop has already fired does not move the clock.
  if (mode_ == Mode::kPassAtOnce && !stop.stop_requested()) now_ = end;
  changed_.notify_all();
  // Waiters wake on advance or on stop; the result is false when the stop came before now_ reached
  // end.
  changed_.wait(lock, stop, [&] { return now_ >= end; });
  return now_ >= end;
}

std::vector<std::chrono::milliseconds> TestClock::pauses() const {
  std::lock_guard lock(mu_);
  return pauses_;
}

bool TestClock::waitForPauses(size_t n) const {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, kHangGuard, [&] { return pauses_.size() >= n; });
}

void TestClock::advance(std::chrono::milliseconds d) {
  std::lock_guard lock(mu_);
  now_ += d;
  changed_.notify_all();
}

StopWhen::StopWhen(std::function<bool()> ready)
    : thread_([this, ready = std::move(ready)] {
        ready_ = waitUntil(ready);
        source_.request_stop();
      }) {}

bool StopWhen::join() {
  if (thread_.joinable()) thread_.join();
  return ready_;
}

}  // namespace zerin::testing
