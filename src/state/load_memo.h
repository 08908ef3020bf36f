#pragma once
// The last small document a load() of one data file decoded, kept so that reading an unchanged file
// again costs one look at its directory entry instead of a read and a decode.
//
// An entry stands for the file it was read from (the data file, or the initial file while the
// data file is missing) as its directory entry was just before the read: identity (device and
// node), size, modification time and change time. It is used only while the file that load() would
// read now still shows all of these. The change time is what makes this sound: a program can set
// a modification time back, but not a change time. A file whose last change is less than the
// settle time older than the look that preceded its read is not kept: a second change within one
// tick of the file system's clock would leave every time as it was. Documents of more than
// kMaxText bytes are not kept either, so what stays in memory for good is small.
//
// A LoadMemo is plain data; its owner guards it with the data file's lock (see store.h).

#include <chrono>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "platform/file_system.h"
#include "state/document.h"

namespace zerin::state {

// Whether `now`, a fresh look at a file, shows the regular file `before` described, unchanged:
// the same identity, size, modification and change time.
bool unchangedSince(const platform::FileInfo& before, const platform::FileInfo& now);
// Whether a file that looked like `before` at `lookedAt` had settled: its last change lies more
// than the settle time (LoadMemo::kSettle) before that look, on a file system that keeps change
// times. Only then does every later change of it show in its change time.
bool settledBy(const platform::FileInfo& before, SystemTime lookedAt);

class LoadMemo {
 public:
  static constexpr size_t kMaxText = size_t{256} << 10;
  static constexpr std::chrono::seconds kSettle{2};

  enum class Source { kDataFile, kInitialFile };

  // The document read from `source` when `now` (a fresh look at that file) shows the same file,
  // unchanged since; nullptr otherwise. The document is shared and never changed: a caller may
  // copy it after letting go of the lock.
  std::shared_ptr<const Document> find(Source source, const platform::FileInfo& now) const;
  // Keeps `doc`, decoded from `text`, as what `source` held when it looked like `before`, looked at
  // `lookedAt`; keeps nothing (and forgets the last entry) when the file changed too recently, is
  // too large or is not a regular file.
  void remember(Source source, const platform::FileInfo& before, SystemTime lookedAt,
                size_t textSize, const Document& doc);
  bool empty() const { return !entry_; }
  // Drops the entry; a save calls it before it replaces the file.
  void forget() { entry_.reset(); }

 private:
  struct Entry {
    Source source;
    platform::FileInfo file;
    std::shared_ptr<const Document> doc;
  };
  std::optional<Entry> entry_;
};

}  // namespace zerin::state
