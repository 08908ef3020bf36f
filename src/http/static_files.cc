#include "http/static_files.h"

#include <algorithm>

#include "platform/file_system.h"

namespace zerin::http {
namespace {

using platform::realFileSystem;

// A file being sent. The size is the one seen at open: a file that grows is served as it was, one
// that shrinks ends the answer early (the reader reports the short read). The file stays open
// while any answer still reads it, so removing its name does not disturb a transfer.
class FileContent : public Content {
 public:
  FileContent(platform::OpenFile file, uint64_t size) : file_(std::move(file)), size_(size) {}
  ~FileContent() override { (void)realFileSystem().close(file_); }
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;

  uint64_t size() const override { return size_; }

  Result<size_t> readAt(uint64_t offset, char* buf, size_t n) const override {
    if (offset >= size_) return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
    return realFileSystem().readAt(file_, offset, buf, n);
  }

  const platform::OpenFile* file() const override { return &file_; }

 private:
  platform::OpenFile file_;
  uint64_t size_;
};

Error refused(std::string_view why) { return Error(std::string(why), ErrorKind::kNotFound); }

// Checks the open `file` against its path and `root`; the caller closes it on failure.
Status confined(const std::string& root, const platform::OpenFile& file, platform::FileInfo& st) {
  auto& fs = realFileSystem();
  auto opened = fs.info(file);
  if (!opened) return fail(refused("stat " + file.path));
  if (!opened->regular) return fail(refused("not a regular file: " + file.path));
  st = *opened;

  // The path that was opened may pass through symbolic links. Its real location must lie inside
  // the root's, and must still be the file that is open (not swapped since).
  auto realRoot = fs.realPath(root);
  auto realTarget = fs.realPath(file.path);
  if (!realRoot || !realTarget) return fail(refused("resolve " + file.path));
  auto real = fs.info(*realTarget);
  if (!real || real->device != st.device || real->node != st.node) {
    return fail(refused("changed while opened: " + file.path));
  }
  if (!platform::isWithin(*realRoot, *realTarget)) {
    return fail(refused("outside its directory: " + file.path));
  }
  return {};
}

}  // namespace

std::string cleanRequestPath(std::string_view decodedPath, const platform::PathStyle& style) {
  std::string path(decodedPath);
  for (char& c : path) {
    if (c == '/') c = style.separator;
  }
  std::string out = platform::cleanPath(path, style);
  if (!out.empty() && out[0] == style.separator) out.erase(0, 1);
  return out;
}

Result<ServedFile> openServedFile(const std::string& root, const std::string& target) {
  // Opening never waits, so that a named pipe under the root cannot hold the request; it is
  // refused below as not a regular file.
  auto opened = realFileSystem().openRead(target, platform::Accept::kAny);
  if (!opened) return fail(refused("open " + target));
  platform::FileInfo st;
  if (auto ok = confined(root, *opened, st); !ok) {
    (void)realFileSystem().close(*opened);
    return fail(ok.error());
  }
  ServedFile out;
  out.content = std::make_shared<FileContent>(std::move(*opened), st.size);
  out.info = st;
  return out;
}

Result<std::string> readAll(const Content& content) {
  std::string out(content.size(), '\0');
  size_t filled = 0;
  while (filled < out.size()) {
    ZERIN_TRY_ASSIGN(size_t got, content.readAt(filled, out.data() + filled, out.size() - filled));
    if (got == 0) break;
    filled += got;
  }
  out.resize(filled);
  return out;
}

}  // namespace zerin::http
