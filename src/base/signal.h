#pragma once
// A one-shot signal without a value: closed at most once, seen by every waiter.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zerin {

class Signal {
 public:
  // Closes the signal; returns true only for the call that closed it.
  bool close() {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    closed_ = true;
    cv_.notify_all();
    return true;
  }
  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  void wait() const {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_; });
  }
  // True when the signal was closed within `d`.
  template <typename Rep, typename Period>
  bool waitFor(std::chrono::duration<Rep, Period> d) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [&] { return closed_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
};

}  // namespace zerin
