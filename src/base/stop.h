#pragma once
// Waiting that a stop token cuts short.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace zerin {

// Waits `d` unless `stop` fires first; false when it did.
bool sleepFor(std::stop_token stop, std::chrono::milliseconds d);

// How a part waits out a pause, with sleepFor's contract: sleepFor itself, or in tests a clock the
// test moves (base/testing/test_clock.h).
using PauseFunc = std::function<bool(std::stop_token, std::chrono::milliseconds)>;

// A mutual-exclusion lock whose waiters a stop token can call off: a caller that gives up while
// another holds the lock for minutes returns at once instead of waiting its turn. Not re-entrant.
// Also a plain Lockable (lock, try_lock, unlock), so std::unique_lock and friends work with it.
class StopMutex {
 public:
  // Takes the lock, waiting while another holds it; false, without the lock, when `stop` fires
  // first (also when it had fired before the call).
  bool lock(std::stop_token stop);
  void lock() { (void)lock(std::stop_token()); }
  bool try_lock();
  void unlock();

 private:
  std::mutex mu_;  // guards held_
  std::condition_variable_any released_;
  bool held_ = false;
};

}  // namespace zerin
