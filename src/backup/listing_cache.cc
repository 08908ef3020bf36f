/*
 * Lists the backup files of a directory, reading and decoding a file only when its stamp or its
 * sidecar's differs from what the last listing of that directory recorded. list fixes a settle
 * cutoff, sorts the names and takes the previous entries under the lock, then either copies each
 * recorded entry or calls read, which decodes the file, builds its item and restamps it to decide
 * whether the entry may be kept. The kept entries then replace the directory's old map under the
 * lock.
 */
#include "backup/listing_cache.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <utility>

#include "base/clock.h"
#include "platform/path.h"

namespace zerin::backup {
namespace {

using platform::Accept;
using platform::kWholeFile;

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "20250314-093005.000000120" at the start of a name, read as local time.
std::optional<SystemTime> nameStampOf(std::string_view name) {
  // Matches the fixed layout of the example above: digits at 0-7, 9-14 and 16-24, with '-' at 8
  // and '.' at 15; anything after the 25th character, such as ".json", is allowed.
  if (name.size() < 25 || name[8] != '-' || name[15] != '.') return std::nullopt;
  auto num = [&](size_t at, size_t len) -> std::optional<long> {
    long v = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      v = v * 10 + (name[i] - '0');
    }
    return v;
  };
  auto y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(9, 2), mi = num(11, 2), s = num(13, 2),
       ns = num(16, 9);
  if (!y || !mo || !d || !h || !mi || !s || !ns) return std::nullopt;
  // The day is only checked against 31 and the second may be 60; mktime folds such values into the
  // following day or minute.
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *s > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = static_cast<int>(*y - 1900);
  tm.tm_mon = static_cast<int>(*mo - 1);
  tm.tm_mday = static_cast<int>(*d);
  tm.tm_hour = static_cast<int>(*h);
  tm.tm_min = static_cast<int>(*mi);
  tm.tm_sec = static_cast<int>(*s);
  // -1 lets mktime pick daylight saving from the zone rules rather than forcing it on or off.
  tm.tm_isdst = -1;
  std::time_t secs = std::mktime(&tm);
  if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
  // The nine digits are at most 999999999, so they never carry into the next second.
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(*ns)));
}

// The sidecar's createdAt, when the sidecar reads as an object holding a non-empty text there.
std::optional<std::string> sidecarCreatedAt(platform::FileSystem& fs,
                                            const std::string& backupPath) {
  auto bytes = fs.readFile(backupPath + kSidecarSuffix, kWholeFile, Accept::kRegular);
  if (!bytes) return std::nullopt;
  auto v = json::read(*bytes);
  if (!v || !v->isObject()) return std::nullopt;
  const json::Value* at = v->find("createdAt");
  if (at == nullptr || !at->isString() || at->stringValue().empty()) return std::nullopt;
  return std::string(at->stringValue());
}

// Prefers the sidecar's text as written, then the stamp at the head of the name read as local
// time, and last the file's modification time.
std::string creationTime(platform::FileSystem& fs, const std::string& path, std::string_view name,
                         SystemTime modTime) {
  if (auto at = sidecarCreatedAt(fs, path)) return *at;
  if (auto t = nameStampOf(name)) return rfc3339Local(*t);
  return rfc3339Local(modTime);
}

// Falls back to the cleaned path when no absolute path can be had, so the directory still gets one
// key.
std::string dirKey(const std::string& dir) {
  auto abs = platform::absolutePath(dir);
  return abs ? *abs : platform::cleanPath(dir);
}

}  // namespace

// A function-local static, built once on first call with the default settle time.
ListingCache& listingCache() {
  static ListingCache cache;
  return cache;
}

ListingCache::Stamp ListingCache::stampOf(platform::FileSystem& fs, const std::string& path) {
  auto info = fs.linkInfo(path);
  // A missing file and any non-regular entry give a Stamp with present false, which equals every
  // other such Stamp.
  if (!info || !info->regular) return Stamp{};
  return Stamp{true, info->size, info->modTime, info->changeTime, info->device, info->node};
}

std::optional<std::pair<ListingCache::Entry, bool>> ListingCache::read(platform::FileSystem& fs,
                                                                       const std::string& path,
                                                                       const std::string& name,
                                                                       Stamp file, Stamp sidecar,
                                                                       SystemTime settledBefore) {
  auto bytes = fs.readFile(path, kWholeFile, Accept::kRegular);
  if (!bytes) return std::nullopt;
  auto doc = state::decode(*bytes);
  // A file that cannot be read or decoded is left out of the listing and out of the table.
  if (!doc) return std::nullopt;
  // The size and times listed are those of the file after the read; only when they are the ones
  // seen before it is the entry known to describe what was read.
  Stamp after = stampOf(fs, path);
  if (!after.present) return std::nullopt;
  Entry entry{after, sidecar,
              metadata(name, kListedType, "", *doc, static_cast<int64_t>(after.size))};
  entry.item.createdAt = creationTime(fs, path, name, after.modTime);
  auto settled = [&](const Stamp& s) {
    // A missing file or sidecar counts as settled, since there is no time to fall within the
    // settle window.
    return !s.present || (s.modTime < settledBefore && s.changeTime < settledBefore);
  };
  // The item is returned either way; it is only recorded when neither the file nor its sidecar
  // moved during the read and both were last changed before the cutoff.
  bool keep = after == file && settled(file) && settled(sidecar) &&
              stampOf(fs, path + kSidecarSuffix) == sidecar;
  return std::pair{std::move(entry), keep};
}

Result<std::vector<Item>> ListingCache::list(platform::FileSystem& fs, const std::string& dir) {
  const std::string key = dirKey(dir);
  // Taken before any file is looked at: a change after it has a later time than any kept entry.
  const SystemTime settledBefore =
      std::chrono::system_clock::now() -
      std::chrono::duration_cast<std::chrono::system_clock::duration>(settle_);
  std::vector<Item> items;
  auto listed = fs.listDir(dir);
  if (!listed) {
    {
      std::lock_guard lock(mu_);
      // Whatever was recorded for the directory is dropped when it cannot be listed.
      dirs_.erase(key);
    }
    // A missing directory holds no backups; a file in its place is a fault.
    if (listed.error().notFound() && !fs.exists(dir).value_or(true)) return items;
    return fail(listed.error());
  }
  std::vector<std::string> names = std::move(*listed);
  std::sort(names.begin(), names.end());

  // Held through a shared_ptr to a const map so the lock is released before any file is read while
  // this listing keeps its snapshot.
  std::shared_ptr<const Entries> before;
  {
    std::lock_guard lock(mu_);
    if (auto it = dirs_.find(key); it != dirs_.end()) before = it->second;
  }
  auto kept = std::make_shared<Entries>();
  for (const std::string& name : names) {
    if (!endsWith(name, ".json") || endsWith(name, kSidecarSuffix)) continue;
    const std::string path = platform::joinPath(dir, name);
    const Stamp file = stampOf(fs, path);
    if (!file.present) continue;  // gone, a directory, a link, a pipe ...
    const Stamp sidecar = stampOf(fs, path + kSidecarSuffix);
    if (before) {
      auto it = before->find(name);
      // Both stamps must match; a changed or newly appeared sidecar forces a fresh read.
      if (it != before->end() && it->second.file == file && it->second.sidecar == sidecar) {
        items.push_back(it->second.item);
        // Only names still listed are copied into the new map, so vanished files fall out of the
        // table here.
        kept->emplace(name, it->second);
        continue;
      }
    }
    auto fresh = read(fs, path, name, file, sidecar, settledBefore);
    if (!fresh) continue;
    items.push_back(fresh->first.item);
    if (fresh->second) kept->emplace(name, std::move(fresh->first));
  }
  {
    std::lock_guard lock(mu_);
    // The whole map is replaced; of two listings of one directory running at once, the one that
    // finishes last decides what stays.
    dirs_[key] = std::move(kept);
  }
  // Descending by name; for names that begin with a file stamp this puts the newest backup first.
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.name > b.name; });
  return items;
}

}  // namespace zerin::backup
