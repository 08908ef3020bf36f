#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "httpapi/static_files.h"

namespace zerin::httpapi {
namespace {

class FileContent : public Content {
 public:
  FileContent(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileContent() override { ::close(fd_); }
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;

  uint64_t size() const override { return size_; }

  // The size is the one seen at open: a file that grows is served as it was, one that shrinks
  // ends the answer early (the reader reports the short read).
  Result<size_t> readAt(uint64_t offset, char* buf, size_t n) const override {
    if (offset >= size_) return 0;
    n = std::min<uint64_t>(n, size_ - offset);
    for (;;) {
      ssize_t got = ::pread(fd_, buf, n, static_cast<off_t>(offset));
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return std::unexpected(fromErrno("read file", errno));
    }
  }

 private:
  int fd_;
  uint64_t size_;
};

Result<std::string> realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::unexpected(fromErrno("resolve " + path, errno));
  std::string out(real);
  ::free(real);
  return out;
}

Error refused(std::string_view why) { return Error(std::string(why), ErrorKind::kNotFound); }

// Closes the descriptor unless it was handed on.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

Result<ServedFile> OpenServedFile(const std::string& root, const std::string& target) {
  // The system would end the name at a NUL byte and open some other file than the one named.
  if (target.find('\0') != std::string::npos) return std::unexpected(refused("NUL in name"));
  // Non-blocking, so that a named pipe under the root cannot hold the request; it is refused
  // below as not a regular file.
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(refused("open " + target));
  FdGuard guard{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(refused("stat " + target));
  if (!S_ISREG(st.st_mode)) return std::unexpected(refused("not a regular file: " + target));

  // The path that was opened may pass through symbolic links. Its real location must lie inside
  // the root's, and must still be the file that is open (not swapped since).
  auto realRoot = realPath(root);
  auto realTarget = realPath(target);
  if (!realRoot || !realTarget) return std::unexpected(refused("resolve " + target));
  struct stat real;
  if (::stat(realTarget->c_str(), &real) != 0 || real.st_dev != st.st_dev ||
      real.st_ino != st.st_ino) {
    return std::unexpected(refused("changed while opened: " + target));
  }
  if (!isWithin(*realRoot, *realTarget, kPosixPathStyle)) {
    return std::unexpected(refused("outside its directory: " + target));
  }

  ServedFile out;
  out.content = std::make_shared<FileContent>(guard.release(), static_cast<uint64_t>(st.st_size));
  out.modTime = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return out;
}

}  // namespace zerin::httpapi
