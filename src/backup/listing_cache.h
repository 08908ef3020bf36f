#pragma once
// What listing the backups learned about each file, kept between listings, so that a listing reads
// and decodes only the backups that are new or changed since the last listing of their directory.
//
// A backup counts as unchanged when its directory entry still names a regular file with the same
// identity (device and node), size, modification time and change time, and the same holds for its
// sidecar (or the sidecar is still missing). The change time is what makes this sound: a program
// can set a modification time back, but not a change time. A file whose last change is less than
// the settle time older than the listing that read it is not kept: a second change within one tick
// of the file system's clock would leave every time as it was. A file that is gone, or no longer a
// regular file named directly, is dropped from the table at the next listing of its directory.
//
// The process has one table (listingCache()), keyed by the directory's absolute path, behind one
// lock that is held only to look up or replace a directory's entries, never while files are read:
// listings of one directory may run at once, and the last to finish leaves its entries.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup.h"
#include "base/error.h"
#include "platform/file_system.h"

namespace zerin::backup {

class ListingCache {
 public:
  // Files changed within this long before a listing are read again at the next one.
  static constexpr std::chrono::seconds kSettle{2};

  explicit ListingCache(std::chrono::nanoseconds settle = kSettle) : settle_(settle) {}

  // The backups of `dir` as Manager::list describes them, read through `fs`: every file that is
  // new or changed since this cache last listed `dir` is read and decoded, every other entry is
  // the one recorded then. Failures as Manager::list.
  Result<std::vector<Item>> list(platform::FileSystem& fs, const std::string& dir);

 private:
  // What a file's directory entry says, as far as telling a change goes.
  struct Stamp {
    bool present = false;  // a regular file named directly
    uint64_t size = 0;
    SystemTime modTime;
    SystemTime changeTime;
    uint64_t device = 0;
    uint64_t node = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp file;
    Stamp sidecar;
    Item item;
  };
  using Entries = std::map<std::string, Entry, std::less<>>;

  static Stamp stampOf(platform::FileSystem& fs, const std::string& path);
  // The entry of one backup read afresh, and whether it may be kept for the next listing.
  static std::optional<std::pair<Entry, bool>> read(platform::FileSystem& fs,
                                                    const std::string& path,
                                                    const std::string& name, Stamp file,
                                                    Stamp sidecar, SystemTime settledBefore);

  const std::chrono::nanoseconds settle_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<const Entries>, std::less<>> dirs_;  // guarded by mu_
};

// The process's one table, which Manager::list uses.
ListingCache& listingCache();

}  // namespace zerin::backup
