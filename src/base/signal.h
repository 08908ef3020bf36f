#pragma once
// A one-shot signal without a value: closed at most once, seen by every waiter.

#include <condition_variable>
#include <mutex>
#include <stop_token>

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
  // Waits until the signal is closed or `stop` fires; true when the signal was closed.
  bool wait(std::stop_token stop) const {
    std::unique_lock lock(mu_);
    return cv_.wait(lock, stop, [&] { return closed_; });
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable_any cv_;
  bool closed_ = false;
};

}  // namespace zerin
