/*
 * Decides whether one remembered decoded document still describes its file, and keeps it only when
 * its file had settled.
 */
#include "state/load_memo.h"

namespace zerin::state {
// Both looks must show a regular file, so an entry of anything else never matches.
bool unchangedSince(const platform::FileInfo& before, const platform::FileInfo& now) {
  return before.regular && now.regular && before.size == now.size &&
         before.modTime == now.modTime && before.changeTime == now.changeTime &&
         before.device == now.device && before.node == now.node;
}

// With kSettle at 2 s, a change time of 10:00:00 is settled for a look at 10:00:03 but not at
// 10:00:01; the comparison is strict, so exactly 2 s is not settled.
bool settledBy(const platform::FileInfo& before, SystemTime lookedAt) {
  // A file system that keeps no change time (the epoch) cannot tell a rewrite that kept the
  // modification time.
  return before.changeTime != SystemTime() && before.changeTime + LoadMemo::kSettle < lookedAt;
}

std::shared_ptr<const Document> LoadMemo::find(Source source, const platform::FileInfo& now) const {
  if (!entry_ || entry_->source != source || !unchangedSince(entry_->file, now)) return nullptr;
  return entry_->doc;
}

void LoadMemo::remember(Source source, const platform::FileInfo& before, SystemTime lookedAt,
                        size_t textSize, const Document& doc) {
  // Cleared first, so a refused document also drops the earlier entry.
  entry_.reset();
  if (!before.regular || textSize > kMaxText || !settledBy(before, lookedAt)) return;
  entry_.emplace(Entry{source, before, std::make_shared<const Document>(doc)});
}

}  // namespace zerin::state
