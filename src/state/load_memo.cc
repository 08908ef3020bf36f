#include "state/load_memo.h"

namespace zerin::state {
namespace {

bool sameEntry(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.regular && b.regular && a.size == b.size && a.modTime == b.modTime &&
         a.changeTime == b.changeTime && a.device == b.device && a.node == b.node;
}

}  // namespace

std::shared_ptr<const Document> LoadMemo::find(Source source, const platform::FileInfo& now) const {
  if (!entry_ || entry_->source != source || !sameEntry(entry_->file, now)) return nullptr;
  return entry_->doc;
}

void LoadMemo::remember(Source source, const platform::FileInfo& before, SystemTime lookedAt,
                        size_t textSize, const Document& doc) {
  entry_.reset();
  // A file system that keeps no change time (the epoch) cannot tell a rewrite that kept the
  // modification time: nothing is kept from it.
  bool settled = before.changeTime != SystemTime() && before.changeTime + kSettle < lookedAt;
  if (!before.regular || textSize > kMaxText || !settled) return;
  entry_.emplace(Entry{source, before, std::make_shared<const Document>(doc)});
}

}  // namespace zerin::state
