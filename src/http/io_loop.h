#pragma once
// One I/O thread's event loop and the one coarse timer that enforces the deadlines of the
// connections on it. Each connection stays on one loop, so its completions never run at once and
// need no strand; no loop is shared between threads, so none waits on another's lock.
//
// Connections keep their deadlines as plain times and tell the loop by when they must be looked
// at (sweepBy); the loop's sweep then finds the ones whose time is up. A deadline is noticed at
// most `slack` late, and one wake-up serves every deadline within that: moving a connection's
// deadline on each read and write costs no timer of its own and, mostly, no system call.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace zerin::http {

class IoLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Executor = boost::asio::io_context::executor_type;
  static constexpr Clock::time_point kNever = Clock::time_point::max();

  // `sweep` runs on the loop's thread with the loop and the current time: it ends what is overdue
  // on the loop and returns the earliest deadline still pending there, or kNever.
  using Sweep = std::function<Clock::time_point(const IoLoop& loop, Clock::time_point now)>;
  IoLoop(Clock::duration slack, Sweep sweep);
  IoLoop(const IoLoop&) = delete;
  IoLoop& operator=(const IoLoop&) = delete;

  Executor executor() { return ioc_.get_executor(); }

  // Makes sure a sweep runs no later than `slack` after `when`. On the loop's thread only.
  void sweepBy(Clock::time_point when);

  // Starts the loop's thread unless it runs already or the loop has stopped. The loop runs until
  // stop(); an exception out of a completion is dropped and the loop goes on. It keeps running
  // with nothing pending, so that an answer a task is still working on can be written after the
  // listener has closed. Any thread.
  void start();
  // Stops the loop and waits for its thread to end. Any thread but the loop's own.
  void stop();
  // Runs, on the calling thread, whatever completions are ready. After stop() only.
  void drain();

  // Open connections on this loop; guarded by the server's lock, which chooses the loop of each
  // new connection by it.
  int sessions = 0;

 private:
  void onTimer();
  void run();

  boost::asio::io_context ioc_{1};
  boost::asio::executor_work_guard<Executor> work_{ioc_.get_executor()};
  boost::asio::steady_timer timer_{ioc_};
  Clock::time_point armedFor_ = kNever;
  const Clock::duration slack_;
  const Sweep sweep_;
  std::mutex threadMu_;  // guards thread_ and stopped_
  std::thread thread_;
  bool stopped_ = false;
};

}  // namespace zerin::http
