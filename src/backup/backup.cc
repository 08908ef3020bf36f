#include "backup/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <optional>

#include "base/clock.h"
#include "state/file_system.h"

namespace zerin::backup {
namespace {

using state::joinPath;

constexpr char kSidecarSuffix[] = ".meta.json";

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

// Writes `data` to `path`, creating or truncating it, owner-only.
Status writeFile(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fromErrno("open " + path, errno));
  state::OpenFile f{fd, path};
  Status w = state::realFileSystem().write(f, data);
  Status c = state::realFileSystem().close(f);
  if (!w) return w;
  return c;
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
  auto bytes = state::realFileSystem().readFile(backupPath + kSidecarSuffix);
  if (!bytes) return std::nullopt;
  auto v = json::read(*bytes);
  if (!v || !v->isObject()) return std::nullopt;
  const json::Value* at = v->find("createdAt");
  if (at == nullptr || !at->isString() || at->stringValue().empty()) return std::nullopt;
  return std::string(at->stringValue());
}

std::string creationTime(const std::string& path, std::string_view name, const struct stat& st) {
  if (auto at = sidecarCreatedAt(path)) return *at;
  if (auto t = stampOf(name)) return rfc3339Local(*t);
  return rfc3339Local(SystemTime(std::chrono::duration_cast<SystemTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec))));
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
  std::string bytes =
      ZERIN_TRY_WRAP(state::realFileSystem().readFile(DataFile), "read state for backup");
  state::Document doc = ZERIN_TRY(state::Decode(bytes));
  ZERIN_TRY(state::realFileSystem().makeDirs(Dir, 0700));

  std::string name = fileStamp(std::chrono::system_clock::now()) + "_";
  for (char c : label) name += c == ' ' ? '_' : c;
  name += ".json";
  const std::string path = joinPath(Dir, name);
  ZERIN_TRY(writeFile(path, bytes));

  Item item = metadata(name, label, programVersion, doc, static_cast<int64_t>(bytes.size()));
  std::string sidecar = json::writeRecord(item, json::Style::kIndented);
  sidecar += '\n';
  ZERIN_TRY(writeFile(path + kSidecarSuffix, sidecar));
  return item;
}

Result<std::vector<Item>> Manager::List() const {
  std::vector<Item> items;
  DIR* dir = ::opendir(Dir.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return items;
    return fail(fromErrno("open " + Dir, errno));
  }
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  int readErr = errno;
  ::closedir(dir);
  if (readErr != 0) return fail(fromErrno("readdirent " + Dir, readErr));
  std::sort(names.begin(), names.end());

  for (const std::string& name : names) {
    if (!endsWith(name, ".json") || endsWith(name, kSidecarSuffix)) continue;
    const std::string path = joinPath(Dir, name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    auto bytes = state::realFileSystem().readFile(path);
    if (!bytes) continue;
    auto doc = state::Decode(*bytes);
    if (!doc) continue;
    Item item = metadata(name, kListedType, "", *doc, static_cast<int64_t>(st.st_size));
    item.CreatedAt = creationTime(path, name, st);
    items.push_back(std::move(item));
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.Name > b.Name; });
  return items;
}

Result<state::Document> Manager::Load(std::string_view name) const {
  if (!validBackupName(name)) return fail("invalid backup name", ErrorKind::kInvalid);
  const std::string path = joinPath(Dir, name);
  state::OpenFile f = ZERIN_TRY(state::realFileSystem().openRead(path));
  struct stat st;
  size_t hint = ::fstat(f.fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  std::string bytes(std::min(hint + 1, kMaxBackupRead), '\0');
  size_t used = 0;
  while (used < kMaxBackupRead) {
    if (used == bytes.size()) bytes.resize(std::min(bytes.size() * 2 + 65536, kMaxBackupRead));
    ssize_t r = ::read(f.fd, bytes.data() + used, bytes.size() - used);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      (void)state::realFileSystem().close(f);
      return fail(fromErrno("read " + path, err));
    }
    if (r == 0) break;
    used += static_cast<size_t>(r);
  }
  (void)state::realFileSystem().close(f);
  bytes.resize(used);
  return state::Decode(bytes);
}

}  // namespace zerin::backup
