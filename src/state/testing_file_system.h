/*
 * Wraps the real file system so that most overridden calls first ask `fault` whether a rule added
 * by `failOn` matches the operation and path; a match returns an error built from the rule's
 * errno, and no match passes the call through to `OsFileSystem`. Rules are checked in the order
 * they were added, and each rule with a positive count is used up one match at a time. `pause` and
 * `moveOnce` keep records instead, so a test can read back the waits and the move tries. All of
 * this state sits behind one mutex, so rules can be added and records read while the code under
 * test runs on other threads.
 */
#pragma once
// Test-only: the real file system with calls that fail on command, for proving what each failing
// step of a save leaves on disk.

#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "state/file_system.h"

namespace zerin::state {

// Names the operation a rule targets; each value is checked by exactly one override.
enum class FsOp {
  kMakeDirs,
  kExists,
  kReadFile,
  kOpenRead,
  kCreateUnique,
  kChmod,
  kWrite,
  kCopy,
  kSync,
  kClose,
  kRemove,
  kMove,
  kSyncDir,
};

class FaultyFileSystem : public OsFileSystem {
 public:
  // Calls of `op` whose path contains `pathPart` fail with `err`; `times` < 0 means every call.
  // A failing write or copy first writes half of its bytes; a failing close releases the
  // descriptor; a failing move leaves both files as they are.
  void failOn(FsOp op, int err, std::string pathPart = "", int times = -1) {
    std::lock_guard lock(mu_);
    // The first matching rule in this list wins, so an earlier rule that still has matches left
    // hides a later rule for the same operation. The default empty `pathPart` matches every path,
    // because `find("")` returns 0.
    rules_.push_back({op, err, std::move(pathPart), times});
  }
  // Pauses are recorded instead of slept.
  std::vector<std::chrono::milliseconds> pauses() {
    std::lock_guard lock(mu_);
    return pauses_;
  }
  // When set, changes what readFile returns (a disk that returns other bytes than were written).
  std::function<std::string(std::string)> readFilter;

  // Counts every `moveOnce` call, including those failed by a rule, because the count rises before
  // the fault check.
  int moveAttempts() {
    std::lock_guard lock(mu_);
    return moves_;
  }

  Status makeDirs(const std::string& dir, unsigned mode) override {
    if (int e = fault(FsOp::kMakeDirs, dir)) return fail(fromErrno("mkdir " + dir, e));
    return OsFileSystem::makeDirs(dir, mode);
  }
  Result<bool> exists(const std::string& path) override {
    if (int e = fault(FsOp::kExists, path)) return fail(fromErrno("stat " + path, e));
    return OsFileSystem::exists(path);
  }
  Result<std::string> readFile(const std::string& path) override {
    if (int e = fault(FsOp::kReadFile, path)) return fail(fromErrno("read " + path, e));
    auto r = OsFileSystem::readFile(path);
    // The filter runs only on a successful real read; an injected read fault returns before it.
    if (r && readFilter) *r = readFilter(*r);
    return r;
  }
  Result<OpenFile> openRead(const std::string& path) override {
    if (int e = fault(FsOp::kOpenRead, path)) return fail(fromErrno("open " + path, e));
    return OsFileSystem::openRead(path);
  }
  Result<OpenFile> createUnique(const std::string& dir, std::string_view prefix,
                                std::string_view suffix, unsigned mode) override {
    // The path matched here is `dir + "/" + prefix`, without the suffix or the unique part, so
    // `pathPart` must fall inside that text.
    if (int e = fault(FsOp::kCreateUnique, dir + "/" + std::string(prefix))) {
      return fail(
          fromErrno("open " + dir + "/" + std::string(prefix) + "*" + std::string(suffix), e));
    }
    return OsFileSystem::createUnique(dir, prefix, suffix, mode);
  }
  Status chmod(const OpenFile& f, unsigned mode) override {
    if (int e = fault(FsOp::kChmod, f.path)) return fail(fromErrno("chmod " + f.path, e));
    return OsFileSystem::chmod(f, mode);
  }
  Status write(const OpenFile& f, std::string_view data) override {
    if (int e = fault(FsOp::kWrite, f.path)) {
      (void)OsFileSystem::write(f, data.substr(0, data.size() / 2));
      return fail(fromErrno("write " + f.path, e));
    }
    return OsFileSystem::write(f, data);
  }
  Status copy(const OpenFile& from, const OpenFile& to) override {
    // Matched on the destination path, and a fixed fragment is written in place of any part of the
    // source.
    if (int e = fault(FsOp::kCopy, to.path)) {
      (void)OsFileSystem::write(to, "{\n  \"partial");
      return fail(fromErrno("write " + to.path, e));
    }
    return OsFileSystem::copy(from, to);
  }
  Status sync(const OpenFile& f) override {
    if (int e = fault(FsOp::kSync, f.path)) return fail(fromErrno("sync " + f.path, e));
    return OsFileSystem::sync(f);
  }
  Status close(const OpenFile& f) override {
    if (int e = fault(FsOp::kClose, f.path)) {
      (void)OsFileSystem::close(f);
      return fail(fromErrno("close " + f.path, e));
    }
    return OsFileSystem::close(f);
  }
  Status remove(const std::string& path) override {
    if (int e = fault(FsOp::kRemove, path)) return fail(fromErrno("remove " + path, e));
    return OsFileSystem::remove(path);
  }
  int moveOnce(const std::string& source, const std::string& target) override {
    {
      std::lock_guard lock(mu_);
      ++moves_;
    }
    // Returns the rule's raw errno, because this override reports an int rather than a Status.
    if (int e = fault(FsOp::kMove, target)) return e;
    return OsFileSystem::moveOnce(source, target);
  }
  // Nothing is slept, so a retry loop under test runs at full speed.
  void pause(std::chrono::milliseconds d) override {
    std::lock_guard lock(mu_);
    pauses_.push_back(d);
  }
  Status syncDir(const std::string& dir) override {
    if (int e = fault(FsOp::kSyncDir, dir)) return fail(fromErrno("sync " + dir, e));
    return OsFileSystem::syncDir(dir);
  }

 private:
  struct Rule {
    FsOp op;
    int err;
    std::string pathPart;
    int times;
  };

  int fault(FsOp op, const std::string& path) {
    std::lock_guard lock(mu_);
    for (Rule& r : rules_) {
      // A rule with `times == 0` is used up and is skipped from then on.
      if (r.op != op || r.times == 0 || path.find(r.pathPart) == std::string::npos) continue;
      // A rule with `err == 0` still uses up a count here, but its caller treats 0 as no fault.
      if (r.times > 0) --r.times;
      return r.err;
    }
    return 0;
  }

  // Guards `rules_`, `pauses_` and `moves_`; `readFilter` is not guarded by it.
  std::mutex mu_;
  std::vector<Rule> rules_;
  std::vector<std::chrono::milliseconds> pauses_;
  int moves_ = 0;
};

}  // namespace zerin::state
