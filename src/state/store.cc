#include "state/store.h"

#include <future>
#include <map>
#include <memory>

#include "base/clock.h"
#include "base/text.h"
#include "platform/atomic_write.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/temp_file.h"

namespace zerin::state {
namespace {

using platform::Accept;
using platform::OpenFile;

constexpr unsigned kDirMode = 0700;
constexpr unsigned kFileMode = 0600;
// Subjects of the temporary files: the data file's (atomicWrite's) and the safety copies'.
constexpr char kStateSubject[] = "state";
constexpr char kSafetySubject[] = "safety";

}  // namespace

std::string storeLockKey(const std::string& path) {
  auto abs = platform::absolutePath(path);
  return abs ? *abs : platform::cleanPath(path);
}

namespace {

// What every Store of one data file shares: the file's lock, and what the last load() decoded,
// guarded by that lock.
struct SharedFile {
  std::mutex mu;
  LoadMemo memo;
};

SharedFile& sharedFile(const std::string& path) {
  static std::mutex tableMu;
  static std::map<std::string, std::unique_ptr<SharedFile>, std::less<>> table;
  std::string key = storeLockKey(path);
  std::lock_guard lock(tableMu);
  auto& slot = table[key];
  if (!slot) slot = std::make_unique<SharedFile>();
  return *slot;
}

}  // namespace

std::mutex& sharedStoreLock(const std::string& path) { return sharedFile(path).mu; }

std::string sanitize(std::string_view reason) {
  std::string out;
  for (size_t i = 0; i < reason.size();) {
    size_t len;
    char32_t r = decodeRune(reason, i, len);
    bool keep = (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') ||
                r == '-' || r == '_';
    out += keep ? static_cast<char>(r) : '_';
    i += len;
  }
  return out.empty() ? "backup" : out;
}

Store::Store(std::mutex* mu, LoadMemo* memo, std::string dataFile, std::string initialFile,
             std::string safetyDir, platform::FileSystem* fs)
    : mu_(mu),
      memo_(memo),
      answers_(&KeptAnswer::process()),
      dataFile_(std::move(dataFile)),
      initialFile_(std::move(initialFile)),
      safetyDir_(std::move(safetyDir)),
      fs_(fs) {}

Store newStore(std::string dataFile, std::string initialFile, std::string safetyDir,
               platform::FileSystem& fs) {
  SharedFile& shared = sharedFile(dataFile);
  return Store(&shared.mu, &shared.memo, std::move(dataFile), std::move(initialFile),
               std::move(safetyDir), &fs);
}

Result<Document> Store::load() {
  // One look at the file the read would take, before the lock: while it shows the file the last
  // load() decoded, unchanged, that document is what the file held at this look, and the answer.
  // Only the lookup in the memo takes the lock, so loads of an unchanged file barely wait on each
  // other.
  const SystemTime lookedAt = std::chrono::system_clock::now();
  auto [source, seen] = look();
  if (seen) {
    std::shared_ptr<const Document> known;
    {
      std::lock_guard lock(*mu_);
      known = memo_->find(source, *seen);
    }
    if (known) return Document(*known);
  }
  std::lock_guard lock(*mu_);
  ZERIN_TRY_ASSIGN(auto read, readLocked());
  auto doc = decode(read.second);
  // What was read is kept as the file looked before the read: a file replaced or changed since
  // that look shows another identity or change time at the next look and is read again.
  if (doc && seen && read.first == source) {
    memo_->remember(source, *seen, lookedAt, read.second.size(), *doc);
  }
  return doc;
}

Result<std::pair<LoadMemo::Source, std::string>> Store::readLocked() {
  auto source = LoadMemo::Source::kDataFile;
  auto bytes = fs_->readFile(dataFile_, platform::kWholeFile, Accept::kRegular);
  // The initial document belongs to the installation, which may link its files from elsewhere.
  if (!bytes && bytes.error().notFound()) {
    source = LoadMemo::Source::kInitialFile;
    bytes = fs_->readFile(initialFile_);
  }
  if (!bytes) return fail(bytes.error().wrap("read state"));
  return std::pair{source, std::move(*bytes)};
}

Result<KeptAnswer::Hash> Store::hashFile(LoadMemo::Source source) {
  const bool data = source == LoadMemo::Source::kDataFile;
  ZERIN_TRY_ASSIGN(OpenFile f, data ? fs_->openRead(dataFile_, Accept::kRegular)
                                    : fs_->openRead(initialFile_, Accept::kAny));
  KeptAnswer::Hash hash;
  std::string piece(size_t{64} << 10, '\0');  // whole words, as Hash asks
  for (;;) {
    auto got = fs_->readAt(f, hash.length(), piece.data(), piece.size());
    if (!got) {
      (void)fs_->close(f);
      return fail(got.error());
    }
    hash.add(std::string_view(piece.data(), *got));
    if (*got < piece.size()) break;
  }
  (void)fs_->close(f);
  return hash;
}

namespace {

// The text GET sends, made from a stored text `storedLength` long. From a stored text of
// kLargeBlock or more it starts at that length, which the compact form does not outgrow: one block
// the allocator maps on its own, never grown through smaller ones, so it goes back to the system
// whole when freed (a kept answer dropped, a large one sent) instead of leaving its growth behind
// as the free end of the heap of the thread that made it. A shorter one grows in that heap, whose
// pages the next answer reuses.
std::shared_ptr<const std::string> compactAnswer(const Document& doc, size_t storedLength) {
  auto text = std::make_shared<std::string>();
  if (storedLength >= platform::kLargeBlock) text->reserve(storedLength + 1);
  json::write(doc, json::Style::kCompact, *text, kTextBufferAdvice);
  *text += '\n';
  return text;
}

}  // namespace

Result<Store::Answer> Store::answer() {
  SystemTime lookedAt = std::chrono::system_clock::now();
  auto [source, seen] = look();
  if (seen) {
    if (auto kept = answers_->find(mu_, source, *seen)) {
      if (kept->settled) return Answer{kept->text};
      // Changed too recently for the look to tell: the bytes tell. The file is opened afresh, so
      // what is read is one whole file, the kept one or whatever replaced it since.
      auto hash = hashFile(source);
      if (hash && KeptAnswer::fileHolds(*kept, *hash)) {
        answers_->settle(kept, lookedAt);
        return Answer{kept->text};
      }
    }
  }
  std::lock_guard lock(*mu_);
  // Looked at again under the lock, where no save of this process replaces the file before it is
  // read: the entry kept describes the file the text was made from.
  lookedAt = std::chrono::system_clock::now();
  std::tie(source, seen) = look();
  ZERIN_TRY_ASSIGN(auto read, readLocked());
  std::shared_ptr<const std::string> text;
  {
    ZERIN_TRY_ASSIGN(Document doc, decode(read.second));
    text = compactAnswer(doc, read.second.size());
  }  // the tree is freed before the text is kept and sent
  if (seen && read.first == source) {
    answers_->keep(mu_, source, *seen, lookedAt, read.second, text);
  }
  return Answer{std::move(text), true};
}

bool Store::answerIsKept() {
  auto [source, seen] = look();
  if (!seen) return false;
  auto kept = answers_->find(mu_, source, *seen);
  return kept && kept->settled;
}

bool Store::loadIsRemembered() {
  std::lock_guard lock(*mu_);
  return !memo_->empty();
}

std::pair<LoadMemo::Source, std::optional<platform::FileInfo>> Store::look() {
  auto data = fs_->linkInfo(dataFile_);
  if (data) return {LoadMemo::Source::kDataFile, *data};
  if (!data.error().notFound()) return {LoadMemo::Source::kDataFile, std::nullopt};
  auto initial = fs_->info(initialFile_);
  if (!initial) return {LoadMemo::Source::kInitialFile, std::nullopt};
  return {LoadMemo::Source::kInitialFile, *initial};
}

Status Store::save(const Document& doc) {
  std::lock_guard lock(*mu_);
  ZERIN_TRY_ASSIGN(std::string encoded, encode(doc));
  return storeLocked(encoded);
}

Status Store::save(Document&& doc) {
  std::lock_guard lock(*mu_);
  ZERIN_TRY_ASSIGN(std::string encoded, encode(doc));
  // Only the text goes to the disk: the tree, a few times its size, is not kept alongside it.
  doc = Document();
  return storeLocked(encoded);
}

Status Store::storeLocked(std::string_view encoded) {
  memo_->forget();
  answers_->forget(mu_);
  // The read-back is decoded once it is known to equal the text written, so decoding that text
  // is decoding the bytes read: it runs while the file work waits on the disk, and counts only
  // after the file work and the comparison have passed, in that order. The file work goes to a
  // thread of its own and the decode stays on this one, whose heap still holds the pages the
  // encoded tree gave up: a decode on another thread would take fresh ones and raise the peak.
  auto written =
      std::async(std::launch::async, [this, encoded] { return writeAndCompareLocked(encoded); });
  Status decodable;
  if (auto reread = decode(encoded); !reread) {
    decodable = fail(reread.error().wrap("verify saved state JSON"));
  }  // the tree is dropped here
  ZERIN_TRY(written.get());
  return decodable;
}

Status Store::writeAndCompareLocked(std::string_view encoded) {
  const std::string dir = platform::dirName(dataFile_);
  ZERIN_TRY_WRAP(fs_->makeDirs(dir, kDirMode), "create profile directory");
  sweepLocked();
  ZERIN_TRY_ASSIGN_WRAP(bool exists, fs_->exists(dataFile_), "stat current state");
  if (exists) ZERIN_TRY(copySafetyLocked("pre-save"));
  ZERIN_TRY(platform::atomicWrite(*fs_, dataFile_, encoded, kFileMode, kStateSubject));

  // From here on the new document is in place; a failure is reported but not rolled back. The
  // file is compared piece by piece with the text written, without a second copy of it in memory.
  ZERIN_TRY_ASSIGN_WRAP(bool same, fs_->sameContent(dataFile_, encoded, Accept::kRegular),
                        "verify saved state");
  if (!same) return fail("verify saved state: read-back content mismatch", ErrorKind::kIO);
  return {};
}

Result<std::string> Store::safetyBackup(std::string_view reason) {
  std::lock_guard lock(*mu_);
  return copySafetyLocked(reason);
}

// A copy is written whole under a temporary name and only then given its own, so that a process
// killed part-way leaves a temporary file (swept at the next save), never a short safety copy.
Result<std::string> Store::copySafetyLocked(std::string_view reason) {
  ZERIN_TRY_WRAP(fs_->makeDirs(safetyDir_, kDirMode), "create safety backup directory");
  ZERIN_TRY_ASSIGN_WRAP(OpenFile src, fs_->openRead(dataFile_, Accept::kRegular),
                        "open state for safety backup");
  const std::string stamp = fileStamp(std::chrono::system_clock::now());
  auto created = platform::createTemp(*fs_, safetyDir_, kSafetySubject, kFileMode);
  if (!created) {
    (void)fs_->close(src);
    return fail(created.error().wrap("create safety backup"));
  }
  const OpenFile& copy = created->file();
  auto discard = [&](const Error& e, std::string_view context, bool copyOpen) {
    if (copyOpen) (void)fs_->close(copy);
    (void)fs_->close(src);
    (void)fs_->remove(copy.path);
    return fail(e.wrap(context));
  };
  if (auto s = fs_->copy(src, copy); !s) return discard(s.error(), "copy safety backup", true);
  if (auto s = fs_->sync(copy); !s) return discard(s.error(), "sync safety backup", true);
  // A copy whose close fails may not hold what was flushed; it is not left looking complete.
  if (auto s = fs_->close(copy); !s) return discard(s.error(), "close safety backup", false);
  (void)fs_->close(src);
  auto named =
      fs_->renameUnique(copy.path, safetyDir_, stamp + "_", "_" + sanitize(reason) + ".json");
  if (!named) {
    (void)fs_->remove(copy.path);
    return fail(named.error().wrap("rename safety backup"));
  }
  (void)fs_->syncDir(safetyDir_);
  return *named;
}

void Store::sweepLocked() {
  platform::sweepTemps(*fs_, platform::dirName(dataFile_), kStateSubject);
  platform::sweepTemps(*fs_, safetyDir_, kSafetySubject);
}

}  // namespace zerin::state
