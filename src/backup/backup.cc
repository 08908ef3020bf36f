#include "backup/backup.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <optional>

#include "base/clock.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace zerin::backup {
namespace {

using platform::Accept;
using platform::joinPath;
using platform::kWholeFile;

constexpr char kSidecarSuffix[] = ".meta.json";
constexpr unsigned kFileMode = 0600;

platform::FileSystem& files() { return platform::realFileSystem(); }

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// schemaVersion as the catalogue reports it: plain integers, clamped to the 64-bit range.
int64_t schemaVersionOf(const state::Document& doc) {
  const json::Value* v = doc.find("schemaVersion");
  if (v == nullptr || !v->isNumber()) return 0;
  std::string_view t = v->numberText();
  bool negative = !t.empty() && t.front() == '-';
  std::string_view digits = negative ? t.substr(1) : t;
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  if (auto exact = state::integer(v)) return *exact;
  return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// "20250314-093005.000000120" at the start of a name, read as local time.
std::optional<SystemTime> stampOf(std::string_view name) {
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
  tm.tm_isdst = -1;
  std::time_t secs = std::mktime(&tm);
  if (secs == static_cast<std::time_t>(-1)) return std::nullopt;
  return SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(*ns)));
}

// The sidecar's createdAt, when the sidecar reads as an object holding a non-empty text there.
std::optional<std::string> sidecarCreatedAt(const std::string& backupPath) {
  auto bytes = files().readFile(backupPath + kSidecarSuffix, kWholeFile, Accept::kRegular);
  if (!bytes) return std::nullopt;
  auto v = json::read(*bytes);
  if (!v || !v->isObject()) return std::nullopt;
  const json::Value* at = v->find("createdAt");
  if (at == nullptr || !at->isString() || at->stringValue().empty()) return std::nullopt;
  return std::string(at->stringValue());
}

std::string creationTime(const std::string& path, std::string_view name, SystemTime modTime) {
  if (auto at = sidecarCreatedAt(path)) return *at;
  if (auto t = stampOf(name)) return rfc3339Local(*t);
  return rfc3339Local(modTime);
}

}  // namespace

bool validBackupName(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return false;
  }
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return !drive && endsWith(name, ".json");
}

Item metadata(std::string_view name, std::string_view label, std::string_view programVersion,
              const state::Document& doc, int64_t size) {
  Item item;
  item.Name = name;
  item.BackupType = label;
  item.ProgramVersion = programVersion;
  item.SchemaVersion = schemaVersionOf(doc);
  const json::Value* chars = doc.find("characters");
  item.CharacterCount =
      chars != nullptr && chars->isArray() ? static_cast<int64_t>(chars->size()) : 0;
  item.Size = size;
  item.CreatedAt = rfc3339Local(std::chrono::system_clock::now());
  return item;
}

Result<Item> Manager::Create(std::string_view label, std::string_view programVersion) const {
  if (label.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return fail("invalid backup label", ErrorKind::kInvalid);
  }
  ZERIN_TRY_ASSIGN_WRAP(std::string bytes,
                        files().readFile(DataFile, kMaxBackupRead + 1, Accept::kRegular),
                        "read state for backup");
  // A backup that Load could not read whole would be made but never restored.
  if (bytes.size() > kMaxBackupRead) {
    return fail("read state for backup: " + DataFile + ": larger than " +
                    std::to_string(kMaxBackupRead) + " bytes, which a restore cannot read",
                ErrorKind::kInvalid);
  }
  ZERIN_TRY_ASSIGN(state::Document doc, state::Decode(bytes));
  ZERIN_TRY(files().makeDirs(Dir, 0700));

  std::string name = fileStamp(std::chrono::system_clock::now()) + "_";
  for (char c : label) name += c == ' ' ? '_' : c;
  name += ".json";
  const std::string path = joinPath(Dir, name);
  // Written whole or not at all, like the data file itself: a crash never leaves a backup that
  // holds half a document.
  ZERIN_TRY(platform::atomicWrite(files(), path, bytes, kFileMode, "backup"));

  Item item = metadata(name, label, programVersion, doc, static_cast<int64_t>(bytes.size()));
  std::string sidecar = json::writeRecord(item, json::Style::kIndented);
  sidecar += '\n';
  ZERIN_TRY(platform::atomicWrite(files(), path + kSidecarSuffix, sidecar, kFileMode, "backup"));
  return item;
}

Result<std::vector<Item>> Manager::List() const {
  std::vector<Item> items;
  auto listed = files().listDir(Dir);
  if (!listed) {
    // A missing directory holds no backups; a file in its place is a fault.
    if (listed.error().notFound() && !files().exists(Dir).value_or(true)) return items;
    return fail(listed.error());
  }
  std::vector<std::string> names = std::move(*listed);
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    if (!endsWith(name, ".json") || endsWith(name, kSidecarSuffix)) continue;
    const std::string path = joinPath(Dir, name);
    auto bytes = files().readFile(path, kWholeFile, Accept::kRegular);
    if (!bytes) continue;
    auto doc = state::Decode(*bytes);
    if (!doc) continue;
    auto info = files().info(path);
    if (!info) continue;
    Item item = metadata(name, kListedType, "", *doc, static_cast<int64_t>(info->size));
    item.CreatedAt = creationTime(path, name, info->modTime);
    items.push_back(std::move(item));
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.Name > b.Name; });
  return items;
}

Result<state::Document> Manager::Load(std::string_view name) const {
  if (!validBackupName(name)) return fail("invalid backup name", ErrorKind::kInvalid);
  ZERIN_TRY_ASSIGN(std::string bytes,
                   files().readFile(joinPath(Dir, name), kMaxBackupRead, Accept::kRegular));
  return state::Decode(bytes);
}

}  // namespace zerin::backup
