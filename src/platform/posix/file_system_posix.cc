#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/file_system.h"
#include "platform/path.h"

namespace zerin::platform {
namespace {

int fdOf(const OpenFile& f) { return static_cast<int>(f.handle); }

uint32_t randomNumber() {
  thread_local std::mt19937 gen(std::random_device{}());
  return static_cast<uint32_t>(gen());
}

Status writeAll(int fd, const char* p, size_t n, const std::string& path) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(fromErrno("write " + path, errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

FileInfo infoOf(const struct stat& st) {
  FileInfo out;
  out.directory = S_ISDIR(st.st_mode);
  out.regular = S_ISREG(st.st_mode);
  out.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  out.modTime = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  out.changeTime = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
  out.device = static_cast<uint64_t>(st.st_dev);
  out.node = static_cast<uint64_t>(st.st_ino);
  return out;
}

Error notRegular(const std::string& path) {
  return Error("open " + path + ": not a regular file", ErrorKind::kIO);
}

// rename(2) that never replaces: EEXIST when `to` exists. renameat2 where the file system has it;
// else a hard link and the removal of the old name; else, where there are no hard links either
// (FAT), a look for the name right before an ordinary rename.
int renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  err = errno;
  if (err != EPERM && err != ENOTSUP && err != ENOSYS) return err;
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

FileSystem& realFileSystem() {
  static OsFileSystem fs;
  return fs;
}

Status OsFileSystem::makeDirs(const std::string& dir, unsigned mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(fromErrno("mkdir " + dir, ENOTDIR));
  }
  std::string parent = dirName(dir);
  if (parent != dir && parent != "." && parent != "/") ZERIN_TRY(makeDirs(parent, mode));
  if (::mkdir(dir.c_str(), mode) != 0) {
    int err = errno;
    // Another task may have made it in the meantime.
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(fromErrno("mkdir " + dir, err));
  }
  // The process's umask may have narrowed the mode; it can only narrow, so owner-only stays so.
  return {};
}

Result<FileInfo> OsFileSystem::info(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return fail(fromErrno("stat " + path, errno));
  return infoOf(st);
}

Result<FileInfo> OsFileSystem::linkInfo(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail(fromErrno("stat " + path, errno));
  return infoOf(st);
}

Result<std::vector<std::string>> OsFileSystem::listDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fail(fromErrno("open " + dir, errno));
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return fail(fromErrno("readdirent " + dir, err));
  return names;
}

Result<std::string> OsFileSystem::readFile(const std::string& path, size_t limit, Accept accept) {
  ZERIN_TRY_ASSIGN(OpenFile f, OsFileSystem::openRead(path, accept));
  const int fd = fdOf(f);
  struct stat st;
  size_t hint = (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
  // One byte beyond the size hint, so that a file of exactly that size needs no second buffer.
  std::string out(std::min(hint + 1, limit), '\0');
  size_t used = 0;
  while (used < limit) {
    if (used == out.size()) out.resize(std::min(out.size() * 2 + 65536, limit));
    ssize_t r = ::read(fd, out.data() + used, out.size() - used);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      ::close(fd);
      return fail(fromErrno("read " + path, err));
    }
    if (r == 0) break;
    used += static_cast<size_t>(r);
  }
  ::close(fd);
  out.resize(used);
  return out;
}

Result<std::string> OsFileSystem::realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return fail(fromErrno("resolve " + path, errno));
  std::string out(real);
  std::free(real);
  return out;
}

Result<OpenFile> OsFileSystem::openRead(const std::string& path, Accept accept) {
  // The system would end the name at a NUL byte and open some other file than the one named.
  if (path.find('\0') != std::string::npos) return fail(fromErrno("open " + path, ENOENT));
  // O_NONBLOCK: a pipe without a writer opens at once (and reads as empty) instead of waiting.
  const bool regular = accept == Accept::kRegular;
  int fd = ::open(path.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (regular ? O_NOFOLLOW : 0));
  if (fd < 0) {
    int err = errno;
    struct stat st;
    if (regular && err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return fail(notRegular(path));
    }
    return fail(fromErrno("open " + path, err));
  }
  if (regular) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail(notRegular(path));
    }
  }
  return OpenFile{fd, path};
}

Result<FileInfo> OsFileSystem::info(const OpenFile& f) {
  struct stat st;
  if (::fstat(fdOf(f), &st) != 0) return fail(fromErrno("stat " + f.path, errno));
  return infoOf(st);
}

Result<size_t> OsFileSystem::readAt(const OpenFile& f, uint64_t offset, char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::pread(fdOf(f), buf, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return fail(fromErrno("read " + f.path, errno));
  }
}

Result<OpenFile> OsFileSystem::createUnique(const std::string& dir, std::string_view prefix,
                                            std::string_view suffix, unsigned mode) {
  const std::string pattern = std::string(prefix) + "*" + std::string(suffix);
  for (int i = 0; i < 10000; ++i) {
    std::string path =
        joinPath(dir, std::string(prefix) + std::to_string(randomNumber()) + std::string(suffix));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return OpenFile{fd, path};
    if (errno != EEXIST) return fail(fromErrno("open " + joinPath(dir, pattern), errno));
  }
  return fail(fromErrno("open " + joinPath(dir, pattern), EEXIST));
}

Result<std::string> OsFileSystem::renameUnique(const std::string& source, const std::string& dir,
                                               std::string_view prefix, std::string_view suffix) {
  const std::string pattern = joinPath(dir, std::string(prefix) + "*" + std::string(suffix));
  int err = EEXIST;
  for (int i = 0; i < 10000 && err == EEXIST; ++i) {
    std::string target =
        joinPath(dir, std::string(prefix) + std::to_string(randomNumber()) + std::string(suffix));
    err = renameNoReplace(source, target);
    if (err == 0) return target;
  }
  return fail(fromErrno("rename " + source + " " + pattern, err));
}

Result<OpenFile> OsFileSystem::createFile(const std::string& path, unsigned mode) {
  if (path.find('\0') != std::string::npos) return fail(fromErrno("open " + path, ENOENT));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return fail(fromErrno("open " + path, errno));
  return OpenFile{fd, path};
}

Status OsFileSystem::chmod(const OpenFile& f, unsigned mode) {
  if (::fchmod(fdOf(f), mode) != 0) return fail(fromErrno("chmod " + f.path, errno));
  return {};
}

Status OsFileSystem::write(const OpenFile& f, std::string_view data) {
  return writeAll(fdOf(f), data.data(), data.size(), f.path);
}

Status OsFileSystem::copy(const OpenFile& from, const OpenFile& to) {
  // In the kernel where it can (no trip through this process's memory, and a shared extent where
  // the file system offers one); the plain read and write loop where it cannot, which includes
  // two different file systems on older kernels and file systems without the call.
  bool copied = false;
  for (;;) {
    ssize_t n = ::copy_file_range(fdOf(from), nullptr, fdOf(to), nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      copied = true;
      continue;
    }
    if (n == 0) {
      // Some kernels answer 0 at once for files they cannot copy this way; a file that has bytes
      // left past the position is read the plain way.
      if (copied) return {};
      struct stat st;
      off_t at = ::lseek(fdOf(from), 0, SEEK_CUR);
      if (::fstat(fdOf(from), &st) != 0 || at < 0 || st.st_size <= at) return {};
      break;
    }
    if (errno == EINTR) continue;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      return fail(fromErrno("write " + to.path, errno));
    }
    // EXDEV, EINVAL, ENOSYS, EOPNOTSUPP, EPERM ...: the call does not apply here. EIO may come from
    // either file: the plain loop takes up where the call stopped (both positions moved with what
    // it copied) and tells a failed read of the source from a failed write of the copy.
    break;
  }
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(fdOf(from), buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(fromErrno("read " + from.path, errno));
    if (r == 0) return {};
    ZERIN_TRY(writeAll(fdOf(to), buf, static_cast<size_t>(r), to.path));
  }
}

Status OsFileSystem::sync(const OpenFile& f) {
  if (::fsync(fdOf(f)) != 0) return fail(fromErrno("sync " + f.path, errno));
  return {};
}

Status OsFileSystem::close(const OpenFile& f) {
  // The descriptor is gone after close(2) whatever it returns, so it is never retried.
  if (::close(fdOf(f)) != 0 && errno != EINTR) return fail(fromErrno("close " + f.path, errno));
  return {};
}

Status OsFileSystem::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(fromErrno("remove " + path, errno));
  return {};
}

// The mark is a shared lock of the whole file, and a removal takes the exclusive one first: locks
// of this kind go with the open file, and the system lets them go when its process ends, however
// it ends.
Result<OpenFile> OsFileSystem::markInUse(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(fromErrno("open " + path, errno));
  int err = ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
  // A removal that held the lock a moment ago may have taken the name away since: the mark then
  // holds a file nobody can find.
  struct stat held, named;
  if (err == 0 && (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0 ||
                   held.st_dev != named.st_dev || held.st_ino != named.st_ino)) {
    err = ENOENT;
  }
  if (err != 0) {
    ::close(fd);
    return fail(fromErrno("lock " + path, err));
  }
  return OpenFile{fd, path};
}

Result<bool> OsFileSystem::removeUnlessInUse(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(fromErrno("open " + path, errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Removed while the lock is held, so that a writer cannot mark the file between the two.
  const int removed = ::unlink(path.c_str());
  const int err = errno;
  ::close(fd);
  if (removed != 0) return fail(fromErrno("remove " + path, err));
  return true;
}

void OsFileSystem::pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

Status OsFileSystem::syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(fromErrno("open " + dir, errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(fromErrno("sync " + dir, err));
  return {};
}

}  // namespace zerin::platform
