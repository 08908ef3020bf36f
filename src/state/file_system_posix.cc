/*
 * Implements the FileSystem operations on POSIX descriptors: path helpers, whole-file reads,
 * exclusive creation of uniquely named files, writes, copies, syncs, closes, unlinks, renames and
 * directory syncs. Each open file travels as an OpenFile holding its descriptor and path, and the
 * path is put into every error message. Descriptors from openRead and createUnique belong to the
 * caller, who ends them with close(); readFile closes its own. Failures come back as a Status or
 * Result built from errno, except moveOnce, which returns the raw code for replaceFile to judge.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <thread>

#include "state/file_system.h"

namespace zerin::state {
namespace {

// Each thread seeds its own generator once, from random_device, so threads share no generator
// state and need no lock.
uint32_t randomNumber() {
  thread_local std::mt19937 gen(std::random_device{}());
  return static_cast<uint32_t>(gen());
}

// write(2) may take fewer bytes than asked, so the rest is sent again from where it stopped: 100
// bytes with a first write of 60 leaves 40, written from p + 60; EINTR retries the same call.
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

}  // namespace

// Adds a slash only when one is missing: ("a", "b") and ("a/", "b") both give "a/b", while an
// empty dir gives "b" unchanged.
std::string joinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// "a/b/c" gives "a/b", "c" gives ".", "/c" gives "/", and "a/b/" gives "a/b".
std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// A function-local static, built on the first call and kept for the rest of the process.
FileSystem& realFileSystem() {
  static OsFileSystem fs;
  return fs;
}

// An existing directory succeeds at once; an existing non-directory fails as ENOTDIR.
Status OsFileSystem::makeDirs(const std::string& dir, unsigned mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(fromErrno("mkdir " + dir, ENOTDIR));
  }
  std::string parent = dirName(dir);
  // Ancestors are made first: "x/y/z" recurses to "x/y", then to "x", and stops at ".", "/", or a
  // path that is its own parent.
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

// stat follows symlinks, so a dangling link reads as absent; ENOENT and ENOTDIR mean absent, and
// any other error, such as EACCES, is reported rather than taken as absence.
Result<bool> OsFileSystem::exists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return fail(fromErrno("stat " + path, errno));
}

Result<std::string> OsFileSystem::readFile(const std::string& path) {
  OpenFile f = ZERIN_TRY(OsFileSystem::openRead(path));
  struct stat st;
  // A failed fstat or a size of 0, as some special files report, gives a hint of 0 and a first
  // buffer of one byte.
  size_t hint = (::fstat(f.fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
  // One byte beyond the size hint, so that a file of exactly that size needs no second buffer.
  std::string out(hint + 1, '\0');
  size_t used = 0;
  for (;;) {
    // A full buffer grows to twice its size plus 64 KiB: from 1 byte it becomes 65538.
    if (used == out.size()) out.resize(out.size() * 2 + 65536);
    ssize_t r = ::read(f.fd, out.data() + used, out.size() - used);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      ::close(f.fd);
      return fail(fromErrno("read " + path, err));
    }
    if (r == 0) break;
    used += static_cast<size_t>(r);
  }
  ::close(f.fd);
  // Cuts the buffer to the bytes actually read.
  out.resize(used);
  return out;
}

Result<OpenFile> OsFileSystem::openRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fromErrno("open " + path, errno));
  return OpenFile{fd, path};
}

// O_EXCL makes the open fail with EEXIST when the name is taken, so a returned file was always
// created by this call; a collision tries a fresh random name, up to 10000 times, and any other
// error stops at once.
Result<OpenFile> OsFileSystem::createUnique(const std::string& dir, std::string_view prefix,
                                            std::string_view suffix, unsigned mode) {
  for (int i = 0; i < 10000; ++i) {
    std::string path =
        joinPath(dir, std::string(prefix) + std::to_string(randomNumber()) + std::string(suffix));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return OpenFile{fd, path};
    if (errno != EEXIST) {
      return fail(fromErrno(
          "open " + joinPath(dir, std::string(prefix) + "*" + std::string(suffix)), errno));
    }
  }
  // Every one of the 10000 names was already taken.
  return fail(
      fromErrno("open " + joinPath(dir, std::string(prefix) + "*" + std::string(suffix)), EEXIST));
}

Status OsFileSystem::chmod(const OpenFile& f, unsigned mode) {
  if (::fchmod(f.fd, mode) != 0) return fail(fromErrno("chmod " + f.path, errno));
  return {};
}

Status OsFileSystem::write(const OpenFile& f, std::string_view data) {
  return writeAll(f.fd, data.data(), data.size(), f.path);
}

// Copies from both descriptors' current offsets in 64 KiB stack chunks until end of file, writing
// each chunk whole; EINTR on the read retries it.
Status OsFileSystem::copy(const OpenFile& from, const OpenFile& to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(from.fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(fromErrno("read " + from.path, errno));
    if (r == 0) return {};
    ZERIN_TRY(writeAll(to.fd, buf, static_cast<size_t>(r), to.path));
  }
}

Status OsFileSystem::sync(const OpenFile& f) {
  if (::fsync(f.fd) != 0) return fail(fromErrno("sync " + f.path, errno));
  return {};
}

Status OsFileSystem::close(const OpenFile& f) {
  // The descriptor is gone after close(2) whatever it returns, so it is never retried.
  if (::close(f.fd) != 0 && errno != EINTR) return fail(fromErrno("close " + f.path, errno));
  return {};
}

Status OsFileSystem::remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return fail(fromErrno("remove " + path, errno));
  return {};
}

// Returns errno rather than a Status so that replaceFile can classify the code and retry; 0 means
// the rename succeeded.
int OsFileSystem::moveOnce(const std::string& source, const std::string& target) {
  if (::rename(source.c_str(), target.c_str()) != 0) return errno;
  return 0;
}

void OsFileSystem::pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// An fsync on the directory's own descriptor flushes its entries, such as a rename; errno is saved
// before close, which could overwrite it.
Status OsFileSystem::syncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(fromErrno("open " + dir, errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return fail(fromErrno("sync " + dir, err));
  return {};
}

}  // namespace zerin::state
