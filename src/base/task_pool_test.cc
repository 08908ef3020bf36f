#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/testing/test_clock.h"

namespace zerin {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// The threads of this process, as the system counts them.
int threadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// Tasks that each wait until all of them run end only when each has a thread of its own.
TEST(TaskPool, TasksThatBlockNeverWaitForEachOther) {
  for (int n : {1, 2, 8}) {
    SCOPED_TRACE(n);
    TaskPool pool;
    std::latch allRunning(n);
    std::atomic<int> ended{0};
    for (int i = 0; i < n; ++i) {
      pool.run([&] {
        allRunning.arrive_and_wait();
        ++ended;
      });
    }
    EXPECT_TRUE(waitUntil([&] { return ended == n; }));
  }
}

// A task that never ends still leaves room: the next one runs at once on another thread.
TEST(TaskPool, ABlockedTaskDelaysNoOther) {
  TaskPool pool;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> blockedEnded{false};
  pool.run([&, released] {
    released.wait();
    blockedEnded = true;
  });
  std::promise<void> ran;
  pool.run([&] { ran.set_value(); });
  ran.get_future().wait();
  EXPECT_FALSE(blockedEnded);
  release.set_value();
  EXPECT_TRUE(waitUntil([&] { return blockedEnded.load(); }));
}

// A thread that finished its task takes a later one instead of a new thread being started.
TEST(TaskPool, AnIdleThreadTakesTheNextTask) {
  TaskPool pool(std::chrono::minutes(1));
  std::mutex mu;
  std::set<std::thread::id> seen;
  bool reused = false;
  EXPECT_TRUE(waitUntil([&] {
    std::promise<std::thread::id> ran;
    pool.run([&] { ran.set_value(std::this_thread::get_id()); });
    std::thread::id id = ran.get_future().get();
    std::lock_guard lock(mu);
    reused = !seen.insert(id).second;
    return reused;
  }));
}

// Threads left idle past the limit end; the pool starts new ones for later tasks.
TEST(TaskPool, IdleThreadsEndAndNewOnesComeWhenNeeded) {
  const int before = threadCount();
  ASSERT_GT(before, 0);
  TaskPool pool(10ms);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::latch allRunning(3);
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
      pool.run([&] {
        allRunning.arrive_and_wait();
        ++ended;
      });
    }
    EXPECT_TRUE(waitUntil([&] { return ended == 3; }));
    EXPECT_TRUE(waitUntil([&] { return threadCount() <= before; })) << threadCount();
  }
}

// The pool's end does not wait for a running task, which still runs to its end afterwards.
TEST(TaskPool, EndingThePoolLeavesRunningTasksToFinish) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  {
    TaskPool pool;
    pool.run([&started, released, ended] {
      started.set_value();
      released.wait();
      *ended = true;
    });
    started.get_future().wait();
  }
  EXPECT_FALSE(*ended);
  release.set_value();
  EXPECT_TRUE(waitUntil([&] { return ended->load(); }));
}

}  // namespace
}  // namespace zerin
