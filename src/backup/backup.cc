/*
 * Implements the backup catalogue. create() reads data.json through a size cap and decodes it only
 * to check it and take its figures. It then writes the same bytes and a JSON sidecar, each
 * atomically. load() checks the name, then reads at most kMaxBackupRead bytes and decodes them.
 * list() delegates to the listing cache. metadata() builds an Item from a decoded document for
 * create() and its sidecar.
 */
#include "backup/backup.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "backup/listing_cache.h"
#include "base/clock.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace zerin::backup {
namespace {

using platform::Accept;
using platform::joinPath;
using platform::kWholeFile;

// Backups and sidecars are owner read/write only; the directory itself is made with 0700.
constexpr unsigned kFileMode = 0600;

platform::FileSystem& files() { return platform::realFileSystem(); }

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// schemaVersion as the catalogue reports it: plain integers, clamped to the 64-bit range.
int64_t schemaVersionOf(const state::Document& doc) {
  const json::Value* v = doc.find("schemaVersion");
  // A missing member, or any non-number such as the string "33", gives 0.
  if (v == nullptr || !v->isNumber()) return 0;
  std::string_view t = v->numberText();
  bool negative = !t.empty() && t.front() == '-';
  // A lone "-" leaves the digits empty and gives 0, as do "33.0" and "1e2", which hold non-digits.
  std::string_view digits = negative ? t.substr(1) : t;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  // Digit text that state::integer cannot hold is treated as out of range, so its sign picks the
  // clamp. For example, 99999999999999999999999 gives INT64_MAX.
  if (auto exact = state::integer(v)) return *exact;
  return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace

bool validBackupName(std::string_view name) {
  // The explicit length of 3 keeps the NUL inside the set; a plain literal would end before it.
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return false;
  }
  // A drive prefix such as "C:x.json" is refused. The suffix test is case-sensitive, so "x.JSON"
  // fails too.
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return !drive && endsWith(name, ".json");
}

Item metadata(std::string_view name, std::string_view label, std::string_view programVersion,
              const state::Document& doc, int64_t size) {
  Item item;
  item.name = name;
  item.backupType = label;
  item.programVersion = programVersion;
  item.schemaVersion = schemaVersionOf(doc);
  const json::Value* chars = doc.find("characters");
  item.characterCount =
      chars != nullptr && chars->isArray() ? static_cast<int64_t>(chars->size()) : 0;
  item.size = size;
  // createdAt is the time of this call, not anything taken from the document.
  item.createdAt = rfc3339Local(std::chrono::system_clock::now());
  return item;
}

Result<Item> Manager::create(std::string_view label, std::string_view programVersion) const {
  // Only separators and NUL are refused. A label like "../escape" fails here on its "/", before
  // any file is read.
  if (label.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return fail("invalid backup label", ErrorKind::kInvalid);
  }
  // Reads one byte past the cap so an over-long file shows up instead of being cut short. Exactly
  // kMaxBackupRead bytes passes; one byte more fails below.
  ZERIN_TRY_ASSIGN_WRAP(std::string bytes,
                        files().readFile(dataFile, kMaxBackupRead + 1, Accept::kRegular),
                        "read state for backup");
  // A backup that load() could not read whole would be made but never restored.
  if (bytes.size() > kMaxBackupRead) {
    return fail("read state for backup: " + dataFile + ": larger than " +
                    std::to_string(kMaxBackupRead) + " bytes, which a restore cannot read",
                ErrorKind::kInvalid);
  }
  // Decoding comes before makeDirs, so an undecodable data file leaves no backups directory
  // behind.
  ZERIN_TRY_ASSIGN(state::Document doc, state::decode(bytes));
  ZERIN_TRY(files().makeDirs(dir, 0700));

  // The name is the stamp, "_", the label with spaces turned to "_", then ".json"; "weekly check"
  // becomes "<stamp>_weekly_check.json". All other label characters are kept as given.
  std::string name = fileStamp(std::chrono::system_clock::now()) + "_";
  for (char c : label) name += c == ' ' ? '_' : c;
  name += ".json";
  const std::string path = joinPath(dir, name);
  // Written whole or not at all, like the data file itself: a crash never leaves a backup that
  // holds half a document.
  ZERIN_TRY(platform::atomicWrite(files(), path, bytes, kFileMode, "backup"));

  // size is the length of the bytes copied, which equals the backup file's length.
  Item item = metadata(name, label, programVersion, doc, static_cast<int64_t>(bytes.size()));
  std::string sidecar = json::writeRecord(item, json::Style::kIndented);
  sidecar += '\n';
  // The sidecar is written after the backup, so if this write fails the backup file remains and
  // only the error is returned.
  ZERIN_TRY(platform::atomicWrite(files(), path + kSidecarSuffix, sidecar, kFileMode, "backup"));
  return item;
}

Result<std::vector<Item>> Manager::list() const { return listingCache().list(files(), dir); }

Result<state::Document> Manager::load(std::string_view name) const {
  if (!validBackupName(name)) return fail("invalid backup name", ErrorKind::kInvalid);
  ZERIN_TRY_ASSIGN(std::string bytes,
                   files().readFile(joinPath(dir, name), kMaxBackupRead, Accept::kRegular));
  return state::decode(bytes);
}

}  // namespace zerin::backup
