/*
 * Keeps file entries in a hash map keyed by path, and each slot points at its node in a recency
 * list whose front is the most recently used path. find and put move or insert a path at the
 * front, and eviction takes paths from the back until the new content fits. Every removal goes
 * through dropLocked, which keeps held_ equal to the summed content sizes and keeps the map and
 * list in step; it must run with mu_ held.
 */
#include "http/static_cache.h"

namespace zerin::http {
namespace {

bool sameFile(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.regular && b.regular && a.size == b.size && a.modTime == b.modTime &&
         a.device == b.device && a.node == b.node;
}

}  // namespace

StaticCache::StaticCache(size_t capacity, size_t fileLimit)
    : capacity_(capacity), fileLimit_(std::min(fileLimit, capacity)) {}

std::shared_ptr<const StaticCache::Entry> StaticCache::find(const std::string& path,
                                                            const platform::FileInfo& now) {
  std::lock_guard lock(mu_);
  auto it = slots_.find(path);
  if (it == slots_.end()) return nullptr;
  if (!sameFile(it->second.read, now)) {
    dropLocked(it);
    return nullptr;
  }
  uses_.splice(uses_.begin(), uses_, it->second.use);
  return it->second.entry;
}

std::shared_ptr<const StaticCache::Entry> StaticCache::put(const std::string& path,
                                                           const platform::FileInfo& read,
                                                           Entry entry) {
  const size_t size = entry.content->size();
  auto kept = std::make_shared<const Entry>(std::move(entry));
  // A size over the limit is handed back uncached and never takes the lock.
  if (!keeps(size)) return kept;
  std::lock_guard lock(mu_);
  if (auto it = slots_.find(path); it != slots_.end()) dropLocked(it);
  while (held_ + size > capacity_ && !uses_.empty()) dropLocked(slots_.find(uses_.back()));
  uses_.push_front(path);
  slots_.emplace(path, Slot{read, std::move(kept), uses_.begin()});
  held_ += size;
  return kept;
}

void StaticCache::forget(const std::string& path) {
  std::lock_guard lock(mu_);
  if (auto it = slots_.find(path); it != slots_.end()) dropLocked(it);
}

size_t StaticCache::held() const {
  std::lock_guard lock(mu_);
  return held_;
}

void StaticCache::dropLocked(std::unordered_map<std::string, Slot>::iterator it) {
  held_ -= it->second.entry->content->size();
  uses_.erase(it->second.use);
  slots_.erase(it);
}

}  // namespace zerin::http
