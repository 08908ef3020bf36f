/*
 * Workers share one Shared block through a shared_ptr, so detached threads outlive the pool. run
 * queues a task and either wakes an idle worker or starts a new thread; each worker drains the
 * queue, then waits up to idleLimit for more before it ends.
 */
#include "base/task_pool.h"

#include <thread>

namespace zerin {

TaskPool::TaskPool(std::chrono::milliseconds idleLimit) : shared_(std::make_shared<Shared>()) {
  shared_->idleLimit = idleLimit;
}

TaskPool::~TaskPool() {
  std::lock_guard lock(shared_->mu);
  shared_->closing = true;
  shared_->cv.notify_all();
}

void TaskPool::run(std::function<void()> task) {
  bool spawn;
  {
    std::lock_guard lock(shared_->mu);
    shared_->queue.push_back(std::move(task));
    // A thread starts when idle workers are fewer than queued tasks: with one idle and two queued,
    // one is spawned.
    spawn = shared_->idle < static_cast<int>(shared_->queue.size());
    if (!spawn) shared_->cv.notify_one();
  }
  if (spawn) std::thread(workerLoop, shared_).detach();
}

void TaskPool::workerLoop(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mu);
  for (;;) {
    if (!shared->queue.empty()) {
      auto task = std::move(shared->queue.front());
      shared->queue.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (shared->closing) return;
    ++shared->idle;
    bool woke = shared->cv.wait_for(lock, shared->idleLimit,
                                    [&] { return !shared->queue.empty() || shared->closing; });
    --shared->idle;
    if (!woke) return;
  }
}

}  // namespace zerin
