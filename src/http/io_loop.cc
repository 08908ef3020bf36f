#include "http/io_loop.h"

namespace zerin::http {

IoLoop::IoLoop(Clock::duration slack, Sweep sweep) : slack_(slack), sweep_(std::move(sweep)) {}

void IoLoop::sweepBy(Clock::time_point when) {
  // A sweep already due no later than `slack` after `when` serves this deadline too. A sweep
  // that comes early finds the deadline pending and asks again.
  if (armedFor_ <= when + slack_) return;
  armedFor_ = when;
  timer_.expires_at(when);
  timer_.async_wait([this](boost::system::error_code ec) {
    if (!ec) onTimer();
  });
}

void IoLoop::onTimer() {
  armedFor_ = kNever;
  Clock::time_point next = sweep_(*this, Clock::now());
  if (next != kNever) sweepBy(next);
}

void IoLoop::run() {
  for (;;) {
    try {
      ioc_.run();
      return;
    } catch (...) {
      // A throwing completion handler must not take the server down with it.
    }
  }
}

void IoLoop::start() {
  std::lock_guard lock(threadMu_);
  if (!thread_.joinable() && !stopped_) thread_ = std::thread([this] { run(); });
}

void IoLoop::stop() {
  {
    std::lock_guard lock(threadMu_);
    stopped_ = true;
  }
  work_.reset();
  ioc_.stop();
  if (thread_.joinable()) thread_.join();
}

void IoLoop::drain() {
  ioc_.restart();
  ioc_.poll();
}

}  // namespace zerin::http
