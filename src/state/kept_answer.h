#pragma once
// The compact text of the last document read, kept so that reading an unchanged file again
// sends those bytes without reading and decoding the file.
//
// An entry stands for the file it was made from as that file looked just before its bytes were read
// (identity, size, modification and change time: see load_memo.h), and records a hash of those
// bytes. It is found only while a fresh look at the file shows all of these unchanged. When the
// file had settled at that look, every later change shows in its change time, and the look alone
// proves the entry. When it had not (it changed less than the settle time before, as it has when
// read right after a save), a second change within one tick of the file system's clock could leave
// the look as it was: such an entry is used only after a read of the file shows the same bytes
// (length and hash), and the first such read made once the file has settled settles the entry.
//
// One entry is kept in the whole process, of at most kMaxText bytes: keeping another, of any data
// file, drops the one before, so what stays in memory is bounded by kMaxText whatever the number
// of profiles. The text is shared and never changed: a request holds it while it is sent, and an
// entry dropped meanwhile is freed when the last such request is done.
//
// Thread safety: every member may be called from any thread. A lock of its own, held only to look
// the entry up or replace it, guards it; it is never the data file's lock, which a save holds for
// as long as the save takes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "platform/file_system.h"
#include "state/load_memo.h"

namespace zerin::state {

class KeptAnswer {
 public:
  // Large enough for a year of history on 64 characters (about 5 MB), small enough that the
  // largest document a profile may store (about 16 MB compact) is never kept.
  static constexpr size_t kMaxText = size_t{8} << 20;

  struct Entry {
    const void* owner;  // which data file: its process-wide lock
    LoadMemo::Source source;
    platform::FileInfo file;  // as seen before its bytes were read
    uint64_t fileLength;      // the length of those bytes
    uint64_t fileHash;        // and their hash
    bool settled;
    std::shared_ptr<const std::string> text;
  };

  // The process's one kept answer.
  static KeptAnswer& process();

  // The entry of `owner`'s `source` when `now`, a fresh look at that file, shows it unchanged;
  // null otherwise. A settled entry is the answer; another one only once fileHolds() it.
  std::shared_ptr<const Entry> find(const void* owner, LoadMemo::Source source,
                                    const platform::FileInfo& now) const;
  // A hash of a file's bytes, taken a piece at a time: every piece but the last must be a whole
  // number of 8-byte words long, so that the pieces hash as the whole does.
  class Hash {
   public:
    void add(std::string_view piece);
    uint64_t value() const { return h_; }
    uint64_t length() const { return length_; }

   private:
    uint64_t h_ = 0x6a09e667f3bcc909;
    uint64_t length_ = 0;
  };
  // Whether the bytes hashed by `read`, read from the file after the look that found `entry`, are
  // the ones it was made from.
  static bool fileHolds(const Entry& entry, const Hash& read);
  // Marks `entry` settled, if it is still the one kept: a read made after a look at `lookedAt`
  // that showed it unchanged found the same bytes, and the file had settled at that look.
  void settle(const std::shared_ptr<const Entry>& entry, SystemTime lookedAt);

  // Keeps `text`, made from `bytes` read from `owner`'s `source` when it looked like `before` at
  // `lookedAt`, in place of whatever was kept; keeps nothing (and drops what was kept) when the
  // text is longer than kMaxText or the file is not a regular one.
  void keep(const void* owner, LoadMemo::Source source, const platform::FileInfo& before,
            SystemTime lookedAt, std::string_view bytes, std::shared_ptr<const std::string> text);
  // Drops the entry of `owner`, if it is the one kept; a save calls it before it replaces the file.
  void forget(const void* owner);
  // Bytes of text kept.
  size_t held() const;

 private:
  mutable std::mutex mu_;  // guards entry_
  std::shared_ptr<const Entry> entry_;
};

}  // namespace zerin::state
