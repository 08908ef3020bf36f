#include "platform/temp_file.h"

#include <mutex>
#include <set>
#include <utility>

#include "platform/path.h"

namespace zerin::platform {
namespace {

constexpr std::string_view kSuffix = ".tmp";

// The temporary files this process is writing, by their identity on disk (device and node), which
// does not depend on how a path spells the directory. Creating one and recording it happen under
// the lock, as do checking one and removing it, so a sweep never sees a file created but not yet
// recorded as in use.
using FileID = std::pair<uint64_t, uint64_t>;
struct InUse {
  std::mutex mu;
  std::multiset<FileID> files;
};

InUse& inUse() {
  static InUse table;
  return table;
}

std::string prefixOf(std::string_view subject) {
  std::string prefix = ".zerin-";
  for (char c : subject) prefix += c == ' ' ? '-' : c;
  prefix += '-';
  return prefix;
}

// prefix, 1 to 10 decimal digits, ".tmp": what createUnique makes of the pattern.
bool matches(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() + kSuffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return false;
  }
  std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  if (digits.size() > 10) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

TempFile::TempFile(TempFile&& other) noexcept
    : file_(std::move(other.file_)),
      id_(other.id_),
      recorded_(std::exchange(other.recorded_, false)),
      fs_(other.fs_),
      mark_(std::exchange(other.mark_, std::nullopt)) {}

TempFile::~TempFile() {
  if (mark_) (void)fs_->close(*mark_);
  if (!recorded_) return;
  std::lock_guard lock(inUse().mu);
  auto& files = inUse().files;
  if (auto it = files.find({id_.device, id_.node}); it != files.end()) files.erase(it);
}

// Another process's sweep may take a new file in the moment before it is marked: then the mark
// fails, and a new file is made under a new name.
Result<TempFile> createTemp(FileSystem& fs, const std::string& dir, std::string_view subject,
                            unsigned mode) {
  constexpr int kAttempts = 10;
  std::lock_guard lock(inUse().mu);
  for (int attempt = 1;; ++attempt) {
    ZERIN_TRY_ASSIGN(OpenFile file, fs.createUnique(dir, prefixOf(subject), kSuffix, mode));
    auto mark = fs.markInUse(file.path);
    auto info = mark ? fs.info(file) : Result<FileInfo>(fail(mark.error()));
    if (info) {
      TempFile temp(std::move(file));
      temp.fs_ = &fs;
      temp.mark_ = std::move(*mark);
      temp.id_ = *info;
      temp.recorded_ = true;
      inUse().files.insert({info->device, info->node});
      return temp;
    }
    // Without its mark or its identity it could not be told apart in a sweep; it is not used.
    (void)fs.close(file);
    if (mark) (void)fs.close(*mark);
    (void)fs.remove(file.path);
    if (attempt == kAttempts || mark) return fail(info.error());
  }
}

void sweepTemps(FileSystem& fs, const std::string& dir, std::string_view subject) {
  auto names = fs.listDir(dir);
  if (!names) return;
  const std::string prefix = prefixOf(subject);
  for (const std::string& name : *names) {
    if (!matches(name, prefix)) continue;
    const std::string path = joinPath(dir, name);
    std::lock_guard lock(inUse().mu);
    auto info = fs.info(path);
    // Unknown identity: not taken, it might be in use.
    if (!info || inUse().files.count({info->device, info->node}) > 0) continue;
    (void)fs.removeUnlessInUse(path);
  }
}

}  // namespace zerin::platform
