/*
 * Exercises the backup catalogue on a scratch directory. It checks which files list() admits and
 * the figures it reports, what create() writes and refuses, and which names load() accepts and how
 * much it reads. It also checks that links and pipes are ignored. A second fixture compares
 * ListingCache with an uncached listing and uses FaultyFileSystem's call log to see which files a
 * listing actually read. Modification times are set and read through POSIX calls, so tests control
 * them to the nanosecond.
 */
#include "backup/backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "backup/listing_cache.h"
#include "base/clock.h"
#include "base/testing/scratch_dir.h"
#include "platform/testing/faulty_file_system.h"

namespace zerin::backup {
namespace {

namespace fs = std::filesystem;

using platform::testing::FaultyFileSystem;
using platform::testing::FsOp;

std::string slurp(const fs::path& p) { return zerin::testing::readFile(p.string()); }

// Sets a file's modification time without touching its content.
void setModTime(const fs::path& p, std::chrono::system_clock::time_point t) {
  // Splits the time into whole seconds and nanoseconds and gives access and modification time the
  // same value. Flag 0 makes utimensat follow a symbolic link.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns.count() / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns.count() % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

std::chrono::system_clock::time_point modTimeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Keeps st_mtim's nanoseconds, so a test can move a file's time relative to the exact value it
  // already has.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// A listing as one text, every member of every entry included, to compare two listings whole.
std::string textOf(const Result<std::vector<Item>>& items) {
  // A failed listing becomes its error text, so comparing two failures compares their messages.
  if (!items) return items.error().text();
  std::string out;
  // Every member of every entry is written compactly, one entry per line, in listing order.
  for (const Item& i : *items) out += json::writeRecord(i, json::Style::kCompact) + "\n";
  return out;
}

// dir_ is the scratch root. The Manager reads data.json there and writes into "backups" beneath
// it, which does not exist until a test makes it.
class BackupTest : public ::testing::Test {
 protected:
  void put(const std::string& rel, const std::string& text) {
    zerin::testing::writeFile((dir_ / rel).string(), text);
  }
  std::vector<std::string> listedNames() {
    auto items = m_.list();
    EXPECT_TRUE(items) << items.error().text();
    std::vector<std::string> out;
    for (auto& i : *items) out.push_back(i.name);
    return out;
  }

  zerin::testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  Manager m_{scratch_ / "data.json", scratch_ / "backups"};
};

TEST_F(BackupTest, ListSkipsWhatIsNotABackup) {
  // A missing backups directory lists as empty, not as an error.
  EXPECT_TRUE(listedNames().empty());  // no directory at all
  // The files below are excluded for different reasons: a sidecar, a wrong or upper-case
  // extension, a directory, truncated JSON, a top-level array, and a document followed by another.
  put("backups/a.json.meta.json", R"({"name":"a.json"})");
  put("backups/notes.txt", "{}");
  put("backups/UPPER.JSON", "{}");
  fs::create_directories(dir_ / "backups" / "sub.json");
  put("backups/broken.json", "{\"schemaVersion\":");
  put("backups/array.json", "[]");
  put("backups/trailing.json", "{} {}");
  EXPECT_TRUE(listedNames().empty());

  put("backups/20250313-000000.000000000_수동.json", "{}");
  put("backups/20250314-000000.000000000_수동.json", "{}");
  // Order is by name, greatest first, so "z.json" sorts above stamped names; "newest first" holds
  // only among stamped names.
  put("backups/z.json", "{}");
  EXPECT_EQ(listedNames(),
            (std::vector<std::string>{"z.json", "20250314-000000.000000000_수동.json",
                                      "20250313-000000.000000000_수동.json"}));
}

TEST_F(BackupTest, ListedFiguresComeFromTheDocument) {
  struct Case {
    std::string json;
    int64_t schema, count;
  };
  // Only plain integer text counts as a schema version: string, decimal and exponent forms give 0,
  // and oversized digits clamp to the 64-bit limits. characters is counted only when it is an
  // array.
  const Case cases[] = {
      {R"({"schemaVersion":33,"characters":[{},{}]})", 33, 2},
      {R"({"schemaVersion":"33","characters":{}})", 0, 0},
      {R"({"schemaVersion":33.0})", 0, 0},
      {R"({"schemaVersion":1e2})", 0, 0},
      {R"({"schemaVersion":-7})", -7, 0},
      {R"({"schemaVersion":99999999999999999999999})", INT64_MAX, 0},
      {R"({"schemaVersion":-99999999999999999999999})", INT64_MIN, 0},
      {R"({"characters":[1,2,3]})", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Each case starts from an empty directory, so x.json is the only entry.
    fs::remove_all(dir_ / "backups");
    put("backups/x.json", c.json);
    auto items = m_.list();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const Item& i = items->front();
    EXPECT_EQ(i.schemaVersion, c.schema);
    EXPECT_EQ(i.characterCount, c.count);
    EXPECT_EQ(i.size, static_cast<int64_t>(c.json.size()));
    // A listed entry always carries kListedType and no program version, whatever the document
    // holds.
    EXPECT_EQ(i.backupType, "자동");
    EXPECT_EQ(i.programVersion, "");
  }
}

TEST_F(BackupTest, CreateCopiesTheDataFileAndWritesTheSidecar) {
  const std::string data =
      "{\n  \"characters\": [{\"id\":\"1\",\"name\":\"a\"}],\n  \"schemaVersion\": 33\n}\n";
  put("data.json", data);
  auto before = std::chrono::system_clock::now();
  auto item = m_.create("weekly check", "1.2.3");
  ASSERT_TRUE(item) << item.error().text();
  // The stamp is 8 date digits, "-", 6 time digits, ".", then 9 nanosecond digits, 25 characters
  // in all; that is the prefix compared with fileStamp(before).
  EXPECT_TRUE(std::regex_match(item->name, std::regex(R"(\d{8}-\d{6}\.\d{9}_weekly_check\.json)")))
      << item->name;
  EXPECT_EQ(item->backupType, "weekly check");
  EXPECT_EQ(item->programVersion, "1.2.3");
  EXPECT_EQ(item->schemaVersion, 33);
  EXPECT_EQ(item->characterCount, 1);
  EXPECT_EQ(item->size, static_cast<int64_t>(data.size()));
  // The name's stamp and createdAt are both taken at the moment of the backup.
  EXPECT_GE(item->name.substr(0, 25), fileStamp(before));

  const fs::path backup = dir_ / "backups" / item->name;
  // The backup is the data file byte for byte, including its indentation and trailing newline.
  EXPECT_EQ(slurp(backup), data);
  // The sidecar is indented, keeps the members in describe()'s order, and ends with a newline.
  EXPECT_EQ(slurp(backup.string() + ".meta.json"),
            "{\n  \"name\": \"" + item->name +
                "\",\n  \"backupType\": \"weekly check\",\n  \"programVersion\": \"1.2.3\",\n"
                "  \"schemaVersion\": 33,\n  \"characterCount\": 1,\n  \"size\": " +
                std::to_string(data.size()) + ",\n  \"createdAt\": \"" + item->createdAt +
                "\"\n}\n");
  struct stat st;
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  // Files are 0600 and the directory 0700, as create() requests.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ / "backups").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Listed as an automatic entry without a version, with the creation time of the backup.
  auto items = m_.list();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().name, item->name);
  EXPECT_EQ(items->front().backupType, "자동");
  EXPECT_EQ(items->front().programVersion, "");
  EXPECT_EQ(items->front().createdAt, item->createdAt);
  EXPECT_EQ(json::writeRecord(items->front(), json::Style::kCompact).find("programVersion"),
            std::string::npos);

  // An empty program version is left out of the sidecar.
  auto bare = m_.create("수동", "");
  ASSERT_TRUE(bare);
  EXPECT_EQ(slurp(dir_ / "backups" / (bare->name + ".meta.json")).find("programVersion"),
            std::string::npos);
}

TEST_F(BackupTest, ListedCreationTimeFallsBackToNameStampThenModificationTime) {
  put("backups/20250314-093005.000000120_수동.json", "{}");
  put("backups/plain.json", "{}");
  // Thirty hours back keeps the modification time well apart from any name stamp, so the two
  // fallbacks cannot be confused.
  const auto mtime = std::chrono::system_clock::now() - std::chrono::hours(30);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch());
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = ns.count() / 1000000000;
  times[0].tv_nsec = times[1].tv_nsec = ns.count() % 1000000000;
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / "backups" / "plain.json").c_str(), times, 0), 0);
  // A sidecar that does not read is passed over.
  put("backups/20250314-093005.000000120_수동.json.meta.json", "{broken");

  auto items = m_.list();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  std::tm tm{};
  // tm_year 125 is 2025 and tm_mon 2 is March, since months count from zero. With 09:30:05 this
  // matches the name's stamp, and tm_isdst -1 lets mktime decide daylight saving.
  tm.tm_year = 125, tm.tm_mon = 2, tm.tm_mday = 14, tm.tm_hour = 9, tm.tm_min = 30, tm.tm_sec = 5;
  tm.tm_isdst = -1;
  auto stamped =
      std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::nanoseconds(120);
  // "plain.json" lists first because "p" sorts above the digit that begins the stamped name.
  EXPECT_EQ((*items)[0].name, "plain.json");
  EXPECT_EQ((*items)[0].createdAt, rfc3339Local(mtime));
  EXPECT_EQ((*items)[1].createdAt, rfc3339Local(stamped));
}

TEST_F(BackupTest, CreateFailuresWriteNothing) {
  // Without data.json the read fails at open.
  auto item = m_.create("수동", "v");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text().rfind("read state for backup: open ", 0), 0u)
      << item.error().text();
  // "[]" reads but does not decode as a state document, so no backups directory is made.
  put("data.json", "[]");
  item = m_.create("수동", "v");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text().rfind("decode state: ", 0), 0u) << item.error().text();
  EXPECT_FALSE(fs::exists(dir_ / "backups"));
  put("data.json", "{}");
  // The "/" in the label is refused before anything is read or created.
  item = m_.create("../escape", "v");
  ASSERT_FALSE(item);
  EXPECT_FALSE(fs::exists(dir_ / "backups"));
}

TEST_F(BackupTest, LoadRefusesNamesThatAreNotPlainJsonFileNames) {
  // These names fail for different reasons: separators, a drive prefix, empty, wrong or upper-case
  // extension, an embedded NUL, or an absolute path. The NUL name is built with an explicit length
  // of 7 so it keeps its NUL.
  for (std::string name : std::vector<std::string>{
           "..\\data.json", "../data.json", "a/b.json", "C:x.json", "", "notes.txt", "x.JSON",
           std::string("a\0.json", 7), "/abs.json", "backups\\x.json"}) {
    SCOPED_TRACE(name);
    auto d = m_.load(name);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(), "invalid backup name");
  }
  // A well-formed name that is absent reaches the file system, which reports not found along with
  // the system's message.
  auto missing = m_.load("20250314-093005.000000120_수동.json");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().notFound());
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string::npos);
  // ".json" passes the name check even though it has nothing before the extension.
  EXPECT_TRUE(m_.load(".json").error().notFound());  // a well-formed name

  put("backups/b.json", R"({"schemaVersion":33,"characters":[]})");
  put("backups/b.json.meta.json", R"({"name":"b.json"})");
  auto d = m_.load("b.json");
  ASSERT_TRUE(d);
  EXPECT_EQ(state::integer(d->find("schemaVersion")), 33);
  // A sidecar's name also ends in ".json", so load() accepts it and decodes it as a document.
  auto side = m_.load("b.json.meta.json");
  ASSERT_TRUE(side);
  EXPECT_EQ(side->find("name")->stringValue(), "b.json");
}

TEST_F(BackupTest, LoadReadsOnlyTheFirst32MiB) {
  const std::string doc = R"({"schemaVersion":33,"characters":[]})";
  // Ends within the cap, followed by blanks past it: loads.
  put("backups/blank.json", doc + std::string(kMaxBackupRead, ' '));
  EXPECT_TRUE(m_.load("blank.json"));
  // The closing brace lies past the cap: does not decode, though list() reads it whole.
  put("backups/long.json", "{\"pad\":\"" + std::string(kMaxBackupRead, 'x') + "\"}");
  auto d = m_.load("long.json");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text().rfind("decode state: ", 0), 0u);
  // list() reads files without load()'s cap, so both are listed.
  EXPECT_EQ(listedNames().size(), 2u);
}

// What sits in the backups directory without being a regular file there is neither listed nor
// restored: a link is not followed to a document elsewhere, and a pipe is not waited on.
TEST_F(BackupTest, LinksAndPipesAreNeitherListedNorLoaded) {
  const std::string doc = R"({"schemaVersion":33,"characters":[]})";
  put("outside.json", doc);
  put("backups/real.json", doc);
  // The link points at a valid document outside backups; if it were followed, it would list and
  // load.
  fs::create_symlink(dir_ / "outside.json", dir_ / "backups" / "link.json");
  const fs::path pipe = dir_ / "backups" / "pipe.json";
  // A FIFO would block any reader that opened it; listing and loading must not open it for
  // reading.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(listedNames(), std::vector<std::string>{"real.json"});
  for (const std::string name : {"link.json", "pipe.json"}) {
    SCOPED_TRACE(name);
    auto d = m_.load(name);
    ASSERT_FALSE(d);
    // Both are refused at open with the same "not a regular file" message naming the path.
    EXPECT_EQ(d.error().text(),
              "open " + (dir_ / "backups" / name).string() + ": not a regular file");
  }
  EXPECT_TRUE(m_.load("real.json"));
}

// Every backup create() makes can be loaded whole again: a data file longer than load() reads is
// refused instead of copied.
TEST_F(BackupTest, CreateRefusesADataFileLongerThanLoadReads) {
  const std::string doc = R"({"schemaVersion":33,"characters":[]})";
  // Exactly kMaxBackupRead bytes: accepted, and the copy loads back whole.
  put("data.json", doc + std::string(kMaxBackupRead - doc.size(), ' '));
  auto item = m_.create("full", "v");
  ASSERT_TRUE(item) << item.error().text();
  EXPECT_TRUE(m_.load(item->name));

  // One byte over the cap: refused. 33554432 is kMaxBackupRead, 32 MiB.
  put("data.json", doc + std::string(kMaxBackupRead - doc.size() + 1, ' '));
  item = m_.create("over", "v");
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text(), "read state for backup: " + (dir_ / "data.json").string() +
                                     ": larger than 33554432 bytes, which a restore cannot read");
  // The refused attempt adds nothing, so only the first backup is listed.
  EXPECT_EQ(listedNames().size(), 1u);
}

}  // namespace
}  // namespace zerin::backup

namespace zerin::backup {
namespace {

// The listing cache against a fresh listing of the same directory: whatever changed between two
// listings, the second lists exactly what a listing without a cache would, and reads no file that
// is unchanged.
class ListingCacheTest : public ::testing::Test {
 protected:
  // a.json has no sidecar; b.json has one whose createdAt should appear in listings.
  void SetUp() override {
    put("a.json", R"({"schemaVersion":1,"characters":[]})");
    put("b.json", R"({"schemaVersion":33,"characters":[{}]})");
    put("b.json.meta.json", R"({"createdAt":"2025-03-14T09:30:05+09:00"})");
    // Older than any tick of the file system's clock, as most backups are.
    for (const char* name : {"a.json", "b.json", "b.json.meta.json"}) {
      // With a cache window of zero these hour-old files count as settled;
      // RecentlyChangedFilesAreReadAgain uses two hours to make them count as recent.
      setModTime(dir_ / name, std::chrono::system_clock::now() - std::chrono::hours(1));
    }
  }
  void put(const std::string& name, const std::string& text) {
    zerin::testing::writeFile((dir_ / name).string(), text);
  }
  // The files of the directory the last listing through `fsys` read.
  static std::set<std::string> readBy(FaultyFileSystem& fsys) {
    std::set<std::string> out;
    for (const auto& c : fsys.calls()) {
      if (c.op == FsOp::kReadFile || c.op == FsOp::kOpenRead) {
        out.insert(fs::path(c.path).filename().string());
      }
    }
    return out;
  }
  std::string fresh() {
    // A new zero-window cache on each call, so nothing is reused between calls.
    ListingCache uncached(std::chrono::nanoseconds(0));
    return textOf(uncached.list(platform::realFileSystem(), dir_.string()));
  }

  zerin::testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
  ListingCache cache_{std::chrono::nanoseconds(0)};
};

TEST_F(ListingCacheTest, UnchangedBackupsAreNotReadAgain) {
  const std::string first = textOf(cache_.list(platform::realFileSystem(), dir_.string()));
  EXPECT_EQ(first, fresh());
  EXPECT_NE(first.find("2025-03-14T09:30:05+09:00"), std::string::npos);
  FaultyFileSystem watched;
  // The second listing goes through the logging file system, gives the same text, and opens
  // nothing.
  EXPECT_EQ(textOf(cache_.list(watched, dir_.string())), first);
  EXPECT_TRUE(readBy(watched).empty());
}

TEST_F(ListingCacheTest, ChangedNewAndVanishedFilesAreNoticed) {
  // The target for the link case: a valid document outside the listed directory.
  const std::string elsewhere = (scratch_ / "elsewhere.json");
  zerin::testing::writeFile(elsewhere, R"({"schemaVersion":7,"characters":[]})");
  struct Case {
    const char* name;
    std::function<void()> change;
    std::set<std::string> read;  // what the second listing reads
  } cases[] = {
      {"same size, new modification time",
       [&] {
         auto was = modTimeOf(dir_ / "a.json");
         // "2" replaces "1", so the size stays the same and only the time, moved one second on,
         // can reveal the change.
         put("a.json", R"({"schemaVersion":2,"characters":[]})");
         setModTime(dir_ / "a.json", was + std::chrono::seconds(1));
       },
       {"a.json", "a.json.meta.json"}},
      {"same modification time, other size",
       [&] {
         auto was = modTimeOf(dir_ / "a.json");
         // "22" makes the file one byte longer while the old time is restored, so only the size
         // differs.
         put("a.json", R"({"schemaVersion":22,"characters":[]})");
         setModTime(dir_ / "a.json", was);
       },
       {"a.json", "a.json.meta.json"}},
      {"new backup",
       [&] { put("c.json", R"({"schemaVersion":3,"characters":[]})"); },
       {"c.json", "c.json.meta.json"}},
      {"vanished backup", [&] { fs::remove(dir_ / "a.json"); }, {}},
      {"sidecar appears",
       [&] { put("a.json.meta.json", R"({"createdAt":"2020-01-01T00:00:00Z"})"); },
       {"a.json", "a.json.meta.json"}},
      {"sidecar vanishes",
       [&] { fs::remove(dir_ / "b.json.meta.json"); },
       {"b.json", "b.json.meta.json"}},
      {"replaced by a link",
       [&] {
         fs::remove(dir_ / "a.json");
         // A link or pipe in place of a.json is dropped without being read.
         fs::create_symlink(elsewhere, dir_ / "a.json");
       },
       {}},
      {"replaced by a pipe",
       [&] {
         fs::remove(dir_ / "a.json");
         ASSERT_EQ(::mkfifo((dir_ / "a.json").c_str(), 0600), 0);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp rewrites the three files and their hour-old times, restoring a sidecar a previous case
    // removed.
    SetUp();
    // A fresh cache per case, so the first listing of each case fills it from scratch.
    ListingCache cache(std::chrono::nanoseconds(0));
    const std::string before = textOf(cache.list(platform::realFileSystem(), dir_.string()));
    c.change();
    FaultyFileSystem watched;
    const std::string after = textOf(cache.list(watched, dir_.string()));
    // Checks that the change is visible at all, so the equality with fresh() below proves
    // something.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, fresh());
    EXPECT_EQ(readBy(watched), c.read);
    // Removes what a case may have added or altered. SetUp restores a.json, while a.json.meta.json
    // and c.json must not leak into the next case.
    for (const char* name : {"a.json", "a.json.meta.json", "c.json"}) {
      std::error_code ec;
      fs::remove(dir_ / name, ec);
    }
  }
}

// A file changed moments before a listing may change again within the same tick of the file
// system's clock, unseen: it is read again until its last change has settled.
TEST_F(ListingCacheTest, RecentlyChangedFilesAreReadAgain) {
  // A two-hour window makes the hour-old files recent, so every backup and every sidecar lookup is
  // read again.
  ListingCache cache(std::chrono::hours(2));
  const std::string first = textOf(cache.list(platform::realFileSystem(), dir_.string()));
  FaultyFileSystem watched;
  EXPECT_EQ(textOf(cache.list(watched, dir_.string())), first);
  EXPECT_EQ(readBy(watched),
            (std::set<std::string>{"a.json", "a.json.meta.json", "b.json", "b.json.meta.json"}));
}

}  // namespace
}  // namespace zerin::backup
