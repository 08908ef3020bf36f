#pragma once
// Test-only: the real file system with calls that fail on command and a log of every call, for
// proving what each failing step leaves on disk and in which order the steps run.

#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace zerin::platform::testing {

enum class FsOp {
  kMakeDirs,
  kInfo,
  kListDir,
  kReadFile,
  kOpenRead,
  kCreateUnique,
  kCreateFile,
  kChmod,
  kWrite,
  kCopy,
  kCopySource,  // the reads of a copy's source; never logged, the copy is (kCopy)
  kSync,
  kClose,
  kRemove,
  kMove,
  kRenameUnique,
  kSyncDir,
};

// One call as the log keeps it: the operation and the path it named (for a move, the source, then
// " -> " and the target).
struct FsCall {
  FsOp op;
  std::string path;
  bool operator==(const FsCall&) const = default;
};

class FaultyFileSystem : public OsFileSystem {
 public:
  using OsFileSystem::info;
  using OsFileSystem::readFile;

  // Calls of `op` whose path contains `pathPart` fail with `err`; `times` < 0 means every call.
  // A failing write or copy first writes half of its bytes; a failing close releases the handle;
  // a failing move leaves both files as they are.
  void failOn(FsOp op, int err, std::string pathPart = "", int times = -1) {
    std::lock_guard lock(mu_);
    rules_.push_back({op, err, std::move(pathPart), times});
  }
  // Every call so far, failed ones included, in the order made.
  std::vector<FsCall> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Pauses are recorded instead of slept.
  std::vector<std::chrono::milliseconds> pauses() {
    std::lock_guard lock(mu_);
    return pauses_;
  }
  int moveAttempts() {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const FsCall& c : calls_) n += c.op == FsOp::kMove;
    return n;
  }
  // When set, changes what readFile returns and what sameContent compares (a disk that returns
  // other bytes than were written).
  std::function<std::string(std::string)> readFilter;
  // When set, runs before every call, with what the call log records: a look at the disk at the
  // moment a process killed there would leave it.
  std::function<void(FsOp, const std::string&)> beforeCall;
  // Looks at paths report modification and change times this much earlier: files that settled
  // long ago, without waiting for them to.
  std::chrono::nanoseconds age{0};

  Status makeDirs(const std::string& dir, unsigned mode) override {
    if (int e = fault(FsOp::kMakeDirs, dir)) return fail(fromErrno("mkdir " + dir, e));
    return OsFileSystem::makeDirs(dir, mode);
  }
  Result<FileInfo> info(const std::string& path) override {
    if (int e = fault(FsOp::kInfo, path)) return fail(fromErrno("stat " + path, e));
    return aged(OsFileSystem::info(path));
  }
  Result<FileInfo> linkInfo(const std::string& path) override {
    if (int e = fault(FsOp::kInfo, path)) return fail(fromErrno("stat " + path, e));
    return aged(OsFileSystem::linkInfo(path));
  }
  Result<std::vector<std::string>> listDir(const std::string& dir) override {
    if (int e = fault(FsOp::kListDir, dir)) return fail(fromErrno("open " + dir, e));
    return OsFileSystem::listDir(dir);
  }
  Result<std::string> readFile(const std::string& path, size_t limit, Accept accept) override {
    if (int e = fault(FsOp::kReadFile, path)) return fail(fromErrno("read " + path, e));
    auto r = OsFileSystem::readFile(path, limit, accept);
    if (r && readFilter) *r = readFilter(*r);
    return r;
  }
  // Counted as a read of the whole file (kReadFile), which it stands for.
  Result<bool> sameContent(const std::string& path, std::string_view expected,
                           Accept accept) override {
    if (int e = fault(FsOp::kReadFile, path)) return fail(fromErrno("read " + path, e));
    if (!readFilter) return OsFileSystem::sameContent(path, expected, accept);
    ZERIN_TRY_ASSIGN(std::string bytes, OsFileSystem::readFile(path, kWholeFile, accept));
    return readFilter(std::move(bytes)) == expected;
  }
  Result<OpenFile> openRead(const std::string& path, Accept accept) override {
    if (int e = fault(FsOp::kOpenRead, path)) return fail(fromErrno("open " + path, e));
    return OsFileSystem::openRead(path, accept);
  }
  Result<OpenFile> createUnique(const std::string& dir, std::string_view prefix,
                                std::string_view suffix, unsigned mode) override {
    const std::string pattern = dir + "/" + std::string(prefix);
    if (int e = fault(FsOp::kCreateUnique, pattern)) {
      return fail(fromErrno("open " + pattern + "*" + std::string(suffix), e));
    }
    return OsFileSystem::createUnique(dir, prefix, suffix, mode);
  }
  Result<OpenFile> createFile(const std::string& path, unsigned mode) override {
    if (int e = fault(FsOp::kCreateFile, path)) return fail(fromErrno("open " + path, e));
    return OsFileSystem::createFile(path, mode);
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
  // A kCopy rule matches the copy's path and fails as a write of it; a kCopySource rule matches
  // the source's path and fails as a read of it.
  Status copy(const OpenFile& from, const OpenFile& to) override {
    const int write = fault(FsOp::kCopy, to.path);
    const int read = write != 0 ? 0 : rule(FsOp::kCopySource, from.path);
    if (write != 0 || read != 0) {
      (void)OsFileSystem::write(to, "{\n  \"partial");
      return fail(write != 0 ? fromErrno("write " + to.path, write)
                             : fromErrno("read " + from.path, read));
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
    if (int e = fault(FsOp::kMove, source + " -> " + target, target)) return e;
    return OsFileSystem::moveOnce(source, target);
  }
  // Logged as the source, " -> " and the pattern of the new name.
  Result<std::string> renameUnique(const std::string& source, const std::string& dir,
                                   std::string_view prefix, std::string_view suffix) override {
    const std::string pattern = dir + "/" + std::string(prefix) + "*" + std::string(suffix);
    if (int e = fault(FsOp::kRenameUnique, source + " -> " + pattern, pattern)) {
      return fail(fromErrno("rename " + source + " " + pattern, e));
    }
    return OsFileSystem::renameUnique(source, dir, prefix, suffix);
  }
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

  Result<FileInfo> aged(Result<FileInfo> info) const {
    if (info) {
      info->modTime -= std::chrono::duration_cast<SystemTime::duration>(age);
      info->changeTime -= std::chrono::duration_cast<SystemTime::duration>(age);
    }
    return info;
  }
  // Logs the call as `logged` and answers the error code of the first rule for `op` whose path
  // part `matched` contains, or 0.
  int fault(FsOp op, const std::string& logged, const std::string& matched) {
    if (beforeCall) beforeCall(op, logged);
    {
      std::lock_guard lock(mu_);
      calls_.push_back({op, logged});
    }
    return rule(op, matched);
  }
  int fault(FsOp op, const std::string& path) { return fault(op, path, path); }
  // The error code of the first rule for `op` whose path part `matched` contains, or 0; not logged.
  int rule(FsOp op, const std::string& matched) {
    std::lock_guard lock(mu_);
    for (Rule& r : rules_) {
      if (r.op != op || r.times == 0 || matched.find(r.pathPart) == std::string::npos) continue;
      if (r.times > 0) --r.times;
      return r.err;
    }
    return 0;
  }

  std::mutex mu_;
  std::vector<Rule> rules_;
  std::vector<FsCall> calls_;
  std::vector<std::chrono::milliseconds> pauses_;
};

}  // namespace zerin::platform::testing
