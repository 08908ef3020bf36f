#include "state/kept_answer.h"

#include <cstring>

namespace zerin::state {
namespace {

uint64_t hashOf(std::string_view bytes) {
  KeptAnswer::Hash hash;
  hash.add(bytes);
  return hash.value();
}

}  // namespace

KeptAnswer& KeptAnswer::process() {
  static KeptAnswer& answer = *new KeptAnswer;
  return answer;
}

std::shared_ptr<const KeptAnswer::Entry> KeptAnswer::find(const void* owner,
                                                          LoadMemo::Source source,
                                                          const platform::FileInfo& now) const {
  std::shared_ptr<const Entry> entry;
  {
    std::lock_guard lock(mu_);
    entry = entry_;
  }
  if (!entry || entry->owner != owner || entry->source != source ||
      !unchangedSince(entry->file, now)) {
    return nullptr;
  }
  return entry;
}

// A multiply-and-shift mix of each 8-byte word, then of the bytes after the last whole word: quick
// enough to take with every read, and it tells apart what a change to a document leaves.
void KeptAnswer::Hash::add(std::string_view piece) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15;
  size_t i = 0;
  for (; i + 8 <= piece.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, piece.data() + i, 8);
    h_ = (h_ ^ word) * kMul;
    h_ ^= h_ >> 29;
  }
  for (; i < piece.size(); ++i) {
    h_ = (h_ ^ static_cast<unsigned char>(piece[i])) * kMul;
    h_ ^= h_ >> 29;
  }
  length_ += piece.size();
}

bool KeptAnswer::fileHolds(const Entry& entry, const Hash& read) {
  return read.length() == entry.fileLength && read.value() == entry.fileHash;
}

void KeptAnswer::settle(const std::shared_ptr<const Entry>& entry, SystemTime lookedAt) {
  if (entry->settled || !settledBy(entry->file, lookedAt)) return;
  auto settled = std::make_shared<Entry>(*entry);
  settled->settled = true;
  std::lock_guard lock(mu_);
  if (entry_ == entry) entry_ = std::move(settled);
}

void KeptAnswer::keep(const void* owner, LoadMemo::Source source, const platform::FileInfo& before,
                      SystemTime lookedAt, std::string_view bytes,
                      std::shared_ptr<const std::string> text) {
  std::shared_ptr<const Entry> entry;
  if (before.regular && text->size() <= kMaxText) {
    entry = std::make_shared<const Entry>(Entry{owner, source, before, bytes.size(), hashOf(bytes),
                                                settledBy(before, lookedAt), std::move(text)});
  }
  std::lock_guard lock(mu_);
  entry_.swap(entry);
}  // the entry replaced is freed here, after the lock is let go, unless a request still holds it

void KeptAnswer::forget(const void* owner) {
  std::shared_ptr<const Entry> dropped;
  std::lock_guard lock(mu_);
  if (entry_ && entry_->owner == owner) dropped.swap(entry_);
}

size_t KeptAnswer::held() const {
  std::lock_guard lock(mu_);
  return entry_ ? entry_->text->size() : 0;
}

}  // namespace zerin::state
