#include <malloc.h>
#include <sys/mman.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/memory.h"

namespace zerin::platform {
namespace {

constexpr auto kQuiet = std::chrono::seconds(2);

// The one background release: hands free memory back once no large piece of work has asked for
// one for kQuiet. Started on first use and never destroyed, so that a request still running while
// the process ends cannot reach a releaser that is gone.
class Releaser {
 public:
  void soon() {
    {
      std::lock_guard lock(mu_);
      due_ = std::chrono::steady_clock::now() + kQuiet;
      if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }
    cv_.notify_one();
  }

 private:
  void run(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
      if (!due_) {
        cv_.wait(lock, stop, [this] { return due_.has_value(); });
        continue;
      }
      auto due = *due_;
      if (cv_.wait_until(lock, stop, due, [&] { return *due_ != due; })) continue;
      if (stop.stop_requested()) break;
      due_.reset();
      lock.unlock();
      (void)::malloc_trim(0);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<std::chrono::steady_clock::time_point> due_;  // guarded by mu_
  std::jthread thread_;                                       // guarded by mu_
};

}  // namespace

void giveLargeBlocksBack() {
  // A fixed threshold also ends glibc's own, which rises to the size of each mapped block freed
  // (up to 32 MiB) and from then on keeps blocks of that size in the heaps. The free end of a
  // thread's heap (every thread but the main one has its own) goes back only on free, past the
  // trim threshold: malloc_trim gives back the free pieces inside such a heap, never its free end.
  // Two large blocks' worth keeps that end small after a document of tens of megabytes, yet holds
  // what a document of a megabyte or so leaves (its tree, its text, the request): at half a large
  // block each such save gave its pages back and the next one faulted them in again, 600 faults
  // and 10 ms of a 1 MiB save on a virtual machine.
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlock));
  (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kLargeBlock * 2));
}

void preferLargePages(void* p, size_t n) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kLarge - 1) & ~(kLarge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kLarge - 1);
  if (end <= begin) return;
  // Only a hint: a system without transparent large pages refuses it and nothing changes.
  (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void releaseFreeMemorySoon() {
  static Releaser& releaser = *new Releaser;
  releaser.soon();
}

}  // namespace zerin::platform
