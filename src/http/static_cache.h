#pragma once
// Small served files kept in memory, each with its answer's head worked out once. An entry is
// found by the file's path and is used only while the file found there now has the size,
// modification time and identity (device and node) it had when it was read: a file that changed
// or was replaced is read afresh, one that vanished is dropped. What all entries hold together is
// bounded; the entry used longest ago goes first.
//
// Thread safety: every member may be called from any thread; one lock guards the entries.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http/content.h"
#include "http/static_content.h"
#include "platform/file_system.h"

namespace zerin::http {

class StaticCache {
 public:
  struct Entry {
    std::shared_ptr<const Content> content;  // held in memory
    ContentHead head;
  };

  static constexpr size_t kCapacity = 8u << 20;
  static constexpr size_t kFileLimit = 256u << 10;
  explicit StaticCache(size_t capacity = kCapacity, size_t fileLimit = kFileLimit);

  // Whether a file of `size` bytes is kept.
  bool keeps(uint64_t size) const { return size <= fileLimit_; }

  // The entry of `path` when it was read from the file `now` describes; null otherwise (and a
  // stale entry is dropped).
  std::shared_ptr<const Entry> find(const std::string& path, const platform::FileInfo& now);

  // Keeps `entry`, read from the file `read` describes, for `path`, in place of any older one,
  // unless keeps() refuses its size. Returns the entry either way.
  std::shared_ptr<const Entry> put(const std::string& path, const platform::FileInfo& read,
                                   Entry entry);

  // Drops the entry of `path`, if any: its file is gone.
  void forget(const std::string& path);

  // What the entries hold, in bytes of content.
  size_t held() const;

 private:
  struct Slot {
    platform::FileInfo read;
    std::shared_ptr<const Entry> entry;
    std::list<std::string>::iterator use;  // its place in uses_
  };
  void dropLocked(std::unordered_map<std::string, Slot>::iterator it);

  const size_t capacity_;
  const size_t fileLimit_;
  mutable std::mutex mu_;  // guards the members below
  std::unordered_map<std::string, Slot> slots_;
  std::list<std::string> uses_;  // paths, used most recently first
  size_t held_ = 0;
};

}  // namespace zerin::http
