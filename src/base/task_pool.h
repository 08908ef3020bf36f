#pragma once
// Runs tasks on threads of their own without paying for a new thread each time: an idle thread
// takes the next task, and a new one is started when none is idle, so a task that blocks for
// minutes never delays another. Threads that stay idle for a while end.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zerin {

class TaskPool {
 public:
  explicit TaskPool(std::chrono::milliseconds idleLimit = std::chrono::seconds(30));
  ~TaskPool();  // does not wait for running tasks; their threads end after them
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Starts `task` at once on an idle or new thread. The task must not throw.
  void run(std::function<void()> task);

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> queue;
    int idle = 0;
    bool closing = false;
    std::chrono::milliseconds idleLimit;
  };
  static void workerLoop(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace zerin
