#include "base/stop.h"

namespace zerin {

bool sleepFor(std::stop_token stop, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait_for(lock, stop, d, [] { return false; });
  return !stop.stop_requested();
}

bool StopMutex::lock(std::stop_token stop) {
  std::unique_lock guard(mu_);
  released_.wait(guard, stop, [this] { return !held_; });
  // A stop wins over a lock that came free at the same moment.
  if (held_ || stop.stop_requested()) return false;
  held_ = true;
  return true;
}

bool StopMutex::try_lock() {
  std::lock_guard guard(mu_);
  if (held_) return false;
  held_ = true;
  return true;
}

void StopMutex::unlock() {
  {
    std::lock_guard guard(mu_);
    held_ = false;
  }
  released_.notify_one();
}

}  // namespace zerin
