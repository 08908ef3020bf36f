#include "state/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "base/testing/scratch_dir.h"
#include "platform/testing/faulty_file_system.h"

namespace zerin::state {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileSystem;
using platform::testing::FsOp;

const char kInitial[] = "{\n  \"characters\": [],\n  \"schemaVersion\": 33\n}\n";

std::string slurp(const fs::path& path) { return zerin::testing::readFile(path.string()); }

unsigned modeOf(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

Document doc(const std::string& name) {
  auto d = decode(R"({"schemaVersion":33,"characters":[{"id":"1","name":")" + name +
                  R"(","server":"시엘"}],"note":1.50})");
  EXPECT_TRUE(d);
  return *d;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { zerin::testing::writeFile(initial_.string(), kInitial); }

  Store store(platform::FileSystem& fsys = platform::realFileSystem()) {
    return newStore(data_.string(), initial_.string(), safety_.string(), fsys);
  }
  std::vector<fs::path> files(const fs::path& dir) const {
    std::vector<fs::path> out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  // An empty profile beside the initial file, with `data` as its data file when given, and
  // nothing left of an earlier case.
  void freshProfile(const std::optional<std::string>& data) {
    fs::remove_all(profile_);
    fs::remove(root_ / "elsewhere.json");
    zerin::testing::writeFile(initial_.string(), kInitial);
    fs::create_directories(profile_);
    if (data) zerin::testing::writeFile(data_.string(), *data);
  }
  std::vector<fs::path> temporaries() const {
    std::vector<fs::path> out;
    for (auto& p : files(profile_)) {
      if (p.filename().string().rfind(".zerin-state-", 0) == 0) out.push_back(p);
    }
    return out;
  }

  zerin::testing::ScratchDir scratch_;
  fs::path root_ = scratch_.path();
  fs::path initial_ = root_ / "initial_state.json";
  fs::path profile_ = root_ / "profiles" / "p1";
  fs::path data_ = profile_ / "data.json";
  fs::path safety_ = profile_ / "safety_backups";
};

TEST_F(StoreTest, FirstAndSecondSave) {
  Store s = store();
  ASSERT_TRUE(s.save(doc("first")));
  EXPECT_EQ(modeOf(root_ / "profiles"), 0700u);
  EXPECT_EQ(modeOf(profile_), 0700u);
  EXPECT_EQ(modeOf(data_), 0600u);
  EXPECT_EQ(slurp(data_), *encode(doc("first")));
  EXPECT_FALSE(fs::exists(safety_));

  const std::string firstBytes = slurp(data_);
  ASSERT_TRUE(s.save(doc("second")));
  EXPECT_EQ(slurp(data_), *encode(doc("second")));
  auto copies = files(safety_);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::regex_match(copies[0].filename().string(),
                               std::regex(R"(\d{8}-\d{6}\.\d{9}_[1-9]\d*_pre-save\.json|)"
                                          R"(\d{8}-\d{6}\.\d{9}_0_pre-save\.json)")))
      << copies[0];
  EXPECT_EQ(slurp(copies[0]), firstBytes);
  EXPECT_EQ(modeOf(copies[0]), 0600u);
  EXPECT_EQ(modeOf(safety_), 0700u);
  EXPECT_TRUE(temporaries().empty());
}

// A document handed over is not kept once its text is made; one the rules refuse is handed back
// as it was, for the caller to report.
TEST_F(StoreTest, HandedOverDocumentIsFreedOnceStoredAndKeptWhenRefused) {
  Document accepted = doc("x");
  ASSERT_TRUE(store().save(std::move(accepted)));
  EXPECT_TRUE(accepted.isNull());
  EXPECT_EQ(slurp(data_), *encode(doc("x")));

  Document refused = doc("y");
  refused.set("schemaVersion", Document::integer(kNewestSchemaVersion + 1));
  const std::string before = json::write(refused, json::Style::kCompact);
  ASSERT_FALSE(store().save(std::move(refused)));
  EXPECT_EQ(json::write(refused, json::Style::kCompact), before);
  EXPECT_EQ(slurp(data_), *encode(doc("x")));
}

TEST_F(StoreTest, InvalidDocumentTouchesNothing) {
  auto bad = decode(R"({"schemaVersion":34,"characters":[]})");
  auto s = store().save(*bad);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "unsupported future schemaVersion 34");
  EXPECT_EQ(s.error().kind(), ErrorKind::kInvalid);  // a document to refuse, not a disk fault
  EXPECT_FALSE(fs::exists(root_ / "profiles"));

  ASSERT_TRUE(store().save(doc("kept")));
  s = store().save(*bad);
  ASSERT_FALSE(s);
  EXPECT_EQ(slurp(data_), *encode(doc("kept")));
  EXPECT_FALSE(fs::exists(safety_));
}

TEST_F(StoreTest, LoadFallsBackToInitialWithoutWriting) {
  auto d = store().load();
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(*encode(*d), kInitial);
  EXPECT_FALSE(fs::exists(data_));
  EXPECT_FALSE(fs::exists(profile_));

  fs::remove(initial_);
  d = store().load();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text().rfind("read state: open " + initial_.string(), 0), 0u)
      << d.error().text();

  // A stored document is returned as read, even when it breaks a rule.
  fs::create_directories(profile_);
  std::ofstream(data_) << R"({"schemaVersion":40,"characters":{}})";
  d = store().load();
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(integer(d->find("schemaVersion")), 40);

  std::ofstream(data_) << "{} {}";
  d = store().load();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(), "state contains trailing JSON");
}

// A document loaded before is answered again without a read only while the file a read would take
// is the one it came from, unchanged. Each case loads once, changes something, and loads again:
// the second answer must equal a fresh decode of what is on disk, and must come from a read
// exactly when expected.
TEST_F(StoreTest, LoadReadsAgainExactlyWhenTheFileChanged) {
  using namespace std::chrono_literals;
  const auto oneHour = std::chrono::nanoseconds(1h);
  auto write = [](const fs::path& p, const std::string& text) {
    zerin::testing::writeFile(p.string(), text);
  };
  auto stored = [](const std::string& name) { return *encode(doc(name)); };
  struct Case {
    const char* name;
    bool dataFirst;                // "data.json" exists before the first load
    std::chrono::nanoseconds age;  // how long ago the files seem to have changed
    std::function<void()> change;
    bool readAgain;
    std::string error;  // the second load's failure, when it fails
  };
  const Case cases[] = {
      {"unchanged data file", true, oneHour, [] {}, false, ""},
      {"unchanged initial file", false, oneHour, [] {}, false, ""},
      {"changed too recently to tell", true, 0ns, [] {}, true, ""},
      {"rewritten in place, same size and times", true, oneHour,
       [&] {
         auto mtime = fs::last_write_time(data_);
         std::this_thread::sleep_for(50ms);  // past one tick of the file system's clock
         std::ofstream(data_, std::ios::in | std::ios::out)
             << stored("other");  // as long as "first"
         fs::last_write_time(data_, mtime);
       },
       true, ""},
      {"replaced by another file", true, oneHour,
       [&] {
         write(root_ / "next.json", stored("replaced"));
         fs::rename(root_ / "next.json", data_);
       },
       true, ""},
      {"data file appears", false, oneHour, [&] { write(data_, stored("new")); }, true, ""},
      {"data file removed", true, oneHour, [&] { fs::remove(data_); }, true, ""},
      {"initial file changed", false, oneHour,
       [&] { write(initial_, "{\"schemaVersion\":33,\"characters\":[1]}"); }, true, ""},
      {"saved through a store", true, oneHour, [&] { ASSERT_TRUE(store().save(doc("saved"))); },
       true, ""},
      {"data file becomes a link", true, oneHour,
       [&] {
         fs::rename(data_, root_ / "elsewhere.json");
         fs::create_symlink(root_ / "elsewhere.json", data_);
       },
       true, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshProfile(c.dataFirst ? std::optional(stored("first")) : std::nullopt);
    FaultyFileSystem files;
    files.age = c.age;
    ASSERT_TRUE(store(files).load());
    EXPECT_EQ(store(files).loadIsRemembered(), c.age > 0ns);
    c.change();
    const size_t before = files.calls().size();
    auto again = store(files).load();
    int reads = 0;
    for (size_t i = before; i < files.calls().size(); ++i) {
      reads += files.calls()[i].op == FsOp::kReadFile;
    }
    EXPECT_EQ(reads > 0, c.readAgain);
    if (!c.error.empty()) {
      ASSERT_FALSE(again);
      EXPECT_NE(again.error().text().find(c.error), std::string::npos) << again.error().text();
      continue;
    }
    ASSERT_TRUE(again) << again.error().text();
    auto fresh = decode(slurp(fs::exists(data_) ? data_ : initial_));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*again, *fresh);
  }
}

// Only small documents stay in memory between loads.
TEST_F(StoreTest, LargeDocumentIsReadEveryTime) {
  auto big = decode(R"({"schemaVersion":33,"characters":[],"note":")" +
                    std::string(LoadMemo::kMaxText, 'x') + "\"}");
  ASSERT_TRUE(big);
  ASSERT_TRUE(store().save(*big));
  FaultyFileSystem files;
  files.age = std::chrono::hours(1);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(store(files).load());
  EXPECT_FALSE(store(files).loadIsRemembered());
  int reads = 0;
  for (const auto& call : files.calls()) reads += call.op == FsOp::kReadFile;
  EXPECT_EQ(reads, 2);
}

TEST(Sanitize, Reasons) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {{"pre-save", "pre-save"},
                        {" ab/", "_ab_"},
                        {"수동", "__"},
                        {"", "backup"},
                        {"a\xff"
                         "b",
                         "a_b"},
                        {"A_z-9.", "A_z-9_"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize(c.in), c.want);
  }
}

TEST(SharedStoreLock, OneLockPerNormalisedAbsolutePath) {
  std::string cwd = fs::current_path().string();
  EXPECT_EQ(&sharedStoreLock("x/./y/../data.json"), &sharedStoreLock(cwd + "/x//data.json"));
  EXPECT_EQ(storeLockKey("x/./y/../data.json"), cwd + "/x/data.json");
  EXPECT_NE(&sharedStoreLock("x/data.json"), &sharedStoreLock("x/Data.json"));

  // Concurrent first requests for one key all get the same lock.
  std::vector<std::mutex*> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { got[i] = &sharedStoreLock("/fresh/key/data.json"); });
  }
  for (auto& t : threads) t.join();
  for (auto* m : got) EXPECT_EQ(m, got[0]);
}

// Every failing step of a save, and exactly what it leaves on disk.
TEST_F(StoreTest, FailureTable) {
  struct Case {
    const char* name;
    FsOp op;
    int err;
    std::string pathPart;
    std::string prefix;
    int copies;      // safety copies left
    bool replaced;   // "data.json" holds the new document
    bool safetyDir;  // the safety directory exists afterwards
  };
  const Case cases[] = {
      {"profile dir", FsOp::kMakeDirs, EACCES, "p1", "create profile directory: mkdir ", 0, false,
       false},
      {"stat", FsOp::kInfo, EIO, "data.json", "stat current state: stat ", 0, false, false},
      {"safety dir", FsOp::kMakeDirs, ENOSPC, "safety_backups",
       "create safety backup directory: mkdir ", 0, false, false},
      {"open for copy", FsOp::kOpenRead, EACCES, "data.json", "open state for safety backup: open ",
       0, false, true},
      {"create copy", FsOp::kCreateUnique, ENOSPC, "safety_backups", "create safety backup: open ",
       0, false, true},
      {"copy", FsOp::kCopy, ENOSPC, "safety_backups", "copy safety backup: write ", 0, false, true},
      {"read for copy", FsOp::kCopySource, EIO, "data.json", "copy safety backup: read ", 0, false,
       true},
      {"sync copy", FsOp::kSync, EIO, "safety_backups", "sync safety backup: sync ", 0, false,
       true},
      {"close copy", FsOp::kClose, EIO, ".zerin-safety-", "close safety backup: close ", 0, false,
       true},
      {"name copy", FsOp::kRenameUnique, EIO, "pre-save", "rename safety backup: rename ", 0, false,
       true},
      {"create temp", FsOp::kCreateUnique, ENOSPC, ".zerin-state-", "create temporary state: open ",
       1, false, true},
      {"chmod temp", FsOp::kChmod, EPERM, ".zerin-state-", "chmod temporary state: chmod ", 1,
       false, true},
      {"write temp", FsOp::kWrite, ENOSPC, ".zerin-state-", "write temporary state: write ", 1,
       false, true},
      {"sync temp", FsOp::kSync, EIO, ".zerin-state-", "sync temporary state: sync ", 1, false,
       true},
      {"close temp", FsOp::kClose, EIO, ".zerin-state-", "close temporary state: close ", 1, false,
       true},
      {"replace", FsOp::kMove, EXDEV, "data.json", "replace state: rename ", 1, false, true},
      {"replace busy", FsOp::kMove, EBUSY, "data.json", "replace state: rename ", 1, false, true},
      {"read back", FsOp::kReadFile, EIO, "data.json", "verify saved state: read ", 1, true, true},
  };
  const std::string before = *encode(doc("before"));
  const std::string after = *encode(doc("after"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "profiles");
    fs::create_directories(profile_);
    std::ofstream(data_) << before;

    FaultyFileSystem faulty;
    faulty.failOn(c.op, c.err, c.pathPart, c.op == FsOp::kMove ? -1 : 1);
    auto s = store(faulty).save(doc("after"));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text().rfind(c.prefix, 0), 0u) << s.error().text();
    EXPECT_NE(s.error().text().find(std::strerror(c.err)), std::string::npos) << s.error().text();
    EXPECT_NE(s.error().kind(), ErrorKind::kInvalid);
    EXPECT_EQ(slurp(data_), c.replaced ? after : before);
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(fs::exists(safety_), c.safetyDir);
    auto copies = files(safety_);
    ASSERT_EQ(static_cast<int>(copies.size()), c.copies);
    for (auto& p : copies) EXPECT_EQ(slurp(p), before);
    if (c.err == EBUSY) {
      EXPECT_EQ(faulty.moveAttempts(), 20);
    }
  }
}

TEST_F(StoreTest, FirstSaveIntoMissingProfileWhenDirectoryCannotBeMade) {
  FaultyFileSystem faulty;
  faulty.failOn(FsOp::kMakeDirs, EACCES, "p1");
  auto s = store(faulty).save(doc("x"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(),
            "create profile directory: mkdir " + profile_.string() + ": Permission denied");
  EXPECT_FALSE(fs::exists(profile_));
}

TEST_F(StoreTest, ReadBackMismatchIsReportedAndNotRolledBack) {
  ASSERT_TRUE(store().save(doc("before")));
  FaultyFileSystem faulty;
  faulty.readFilter = [](std::string s) { return s + " "; };
  auto s = store(faulty).save(doc("after"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "verify saved state: read-back content mismatch");
  EXPECT_NE(s.error().kind(), ErrorKind::kInvalid);
  EXPECT_EQ(slurp(data_), *encode(doc("after")));
  EXPECT_EQ(files(safety_).size(), 1u);
}

TEST_F(StoreTest, TransientReplaceFailuresAreRiddenOut) {
  ASSERT_TRUE(store().save(doc("before")));
  FaultyFileSystem faulty;
  faulty.failOn(FsOp::kMove, EBUSY, "data.json", 5);
  auto s = store(faulty).save(doc("after"));
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(faulty.moveAttempts(), 6);
  EXPECT_EQ(slurp(data_), *encode(doc("after")));
}

TEST_F(StoreTest, ConcurrentSavesRunOneAfterAnother) {
  ASSERT_TRUE(store().save(doc("start")));
  constexpr int kWriters = 8;
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      // Each thread builds its own store: the lock comes from the shared table.
      if (!store().save(doc("w" + std::to_string(i)))) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // Every copy is one complete earlier document, and each document was replaced exactly once
  // except the last one standing.
  std::set<std::string> seen;
  for (auto& p : files(safety_)) seen.insert(slurp(p));
  EXPECT_EQ(files(safety_).size(), static_cast<size_t>(kWriters));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kWriters));
  EXPECT_EQ(seen.count(slurp(data_)), 0u);
  EXPECT_TRUE(seen.count(*encode(doc("start"))));
}

TEST_F(StoreTest, SafetyBackupTakesACopyWithTheReason) {
  ASSERT_TRUE(store().save(doc("x")));
  auto path = store().safetyBackup("before restore");
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_TRUE(std::regex_search(*path, std::regex(R"(_\d+_before_restore\.json$)"))) << *path;
  EXPECT_EQ(slurp(*path), slurp(data_));
  fs::remove(data_);
  auto missing = store().safetyBackup("x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text().rfind("open state for safety backup: ", 0), 0u);
}

// A kill while a copy or the new document is written leaves a temporary file under the store's own
// pattern; the next save removes those, and nothing else.
TEST_F(StoreTest, SaveRemovesStaleTemporariesOfItsOwnPatterns) {
  ASSERT_TRUE(store().save(doc("first")));
  const std::vector<fs::path> stale = {profile_ / ".zerin-state-17.tmp",
                                       safety_ / ".zerin-safety-4242.tmp"};
  const std::vector<fs::path> kept = {profile_ / ".zerin-safety-17.tmp",
                                      safety_ / ".zerin-state-4242.tmp", profile_ / "notes.tmp",
                                      root_ / ".zerin-state-1.tmp"};
  for (const auto& p : stale) zerin::testing::writeFile(p.string(), "{\"half");
  for (const auto& p : kept) zerin::testing::writeFile(p.string(), "other");
  ASSERT_TRUE(store().save(doc("second")));
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  // The copy of "first" went in whole under its own name.
  std::vector<fs::path> copies;
  for (auto& p : files(safety_)) {
    if (p.filename().string().ends_with("_pre-save.json")) copies.push_back(p);
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(slurp(copies[0]), *encode(doc("first")));
}

// Wherever a save is cut off, every safety copy in place is a whole copy of the document before.
TEST_F(StoreTest, SafetyCopiesAreWholeAtEveryStepOfASave) {
  ASSERT_TRUE(store().save(doc("before")));
  const std::string before = slurp(data_);
  FaultyFileSystem faulty;
  int looks = 0;
  faulty.beforeCall = [&](FsOp, const std::string&) {
    ++looks;
    for (auto& p : files(safety_)) {
      if (p.filename().string().ends_with(".json")) {
        EXPECT_EQ(slurp(p), before) << p;
      }
    }
  };
  ASSERT_TRUE(store(faulty).save(doc("after")));
  EXPECT_GT(looks, 5);
  EXPECT_EQ(files(safety_).size(), 1u);
}

// A link or a pipe where "data.json" belongs is not something the store wrote: a save refuses to
// copy it aside and neither follows nor waits on it.
TEST_F(StoreTest, DataFileThatIsNotARegularFileIsRefused) {
  fs::create_directories(profile_);
  const fs::path elsewhere = root_ / "elsewhere.json";
  zerin::testing::writeFile(elsewhere.string(), *encode(doc("elsewhere")));
  fs::create_symlink(elsewhere, data_);
  auto s = store().save(doc("x"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(),
            "open state for safety backup: open " + data_.string() + ": not a regular file");
  auto d = store().load();
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(), "read state: open " + data_.string() + ": not a regular file");
  EXPECT_EQ(slurp(elsewhere), *encode(doc("elsewhere")));

  fs::remove(data_);
  ASSERT_EQ(::mkfifo(data_.c_str(), 0600), 0);
  d = store().load();  // would wait for a writer if it opened the pipe the ordinary way
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text(), "read state: open " + data_.string() + ": not a regular file");
}

// Indentation and escapes make the stored form longer than the text sent; a document whose stored
// form would pass what an upload or a restore reads back is refused before anything is written.
TEST_F(StoreTest, DocumentTooLargeToReadBackIsNotStored) {
  ASSERT_TRUE(store().save(doc("kept")));
  auto sized = [](size_t angles) {
    auto d = decode(R"({"schemaVersion":33,"characters":[],"note":")" + std::string(angles, '<') +
                    "\"}");
    EXPECT_TRUE(d);
    return *d;
  };
  const size_t overhead = encode(sized(0))->size();
  const size_t fits = (kMaxStoredSize - overhead) / 6;  // "<" is stored as "\u003c"
  ASSERT_TRUE(store().save(sized(fits)));
  EXPECT_EQ(fs::file_size(data_), overhead + 6 * fits);

  auto s = store().save(sized(fits + 1));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "state too large: " + std::to_string(overhead + 6 * fits + 6) +
                                  " bytes when stored, at most 33554432");
  EXPECT_EQ(s.error().kind(), ErrorKind::kInvalid);
  EXPECT_EQ(fs::file_size(data_), overhead + 6 * fits);
}

// What GET sends: the compact text of the document on disk, as a fresh read and decode would make
// it, with one line feed. Numbers keep their text and members the stored order.
std::string compactOf(const std::string& stored) {
  auto d = decode(stored);
  EXPECT_TRUE(d) << stored;
  return json::write(*d, json::Style::kCompact) + "\n";
}

// Reads of whole files and files opened to be read, from the `from`th call on.
int readsSince(FaultyFileSystem& files, size_t from) {
  int reads = 0;
  const auto calls = files.calls();
  for (size_t i = from; i < calls.size(); ++i) {
    reads += calls[i].op == FsOp::kReadFile || calls[i].op == FsOp::kOpenRead;
  }
  return reads;
}

// A kept answer is sent again only while the file a read would take is the one it was made from,
// unchanged: a look alone while that file had settled, a read of its bytes while it had not. Each
// case answers once, changes something, and answers again: the second answer must be what a fresh
// read and decode of the file makes, read and decoded exactly when expected.
TEST_F(StoreTest, AnswerIsMadeAgainExactlyWhenTheFileChanged) {
  using namespace std::chrono_literals;
  const auto oneHour = std::chrono::nanoseconds(1h);
  auto write = [](const fs::path& p, const std::string& text) {
    zerin::testing::writeFile(p.string(), text);
  };
  auto stored = [](const std::string& name) {
    auto d = decode(R"({"zeta":[1e2,-0,12345678901234567890123],"schemaVersion":33,)"
                    R"("characters":[{"id":"1","name":")" +
                    name + R"(","server":"시엘","note":"<\u2028>"}],"alpha":1.50})");
    EXPECT_TRUE(d);
    return *encode(*d);
  };
  struct Case {
    const char* name;
    bool dataFirst;                // "data.json" exists before the first answer
    std::chrono::nanoseconds age;  // how long ago the files seem to have changed
    std::function<void(FaultyFileSystem&)> change;
    bool read;     // the file is read for the second answer
    bool decoded;  // and decoded
    std::string error;
  };
  const Case cases[] = {
      {"unchanged data file", true, oneHour, [](auto&) {}, false, false, ""},
      {"unchanged initial file", false, oneHour, [](auto&) {}, false, false, ""},
      {"unchanged, changed too recently to tell by a look", true, 0ns, [](auto&) {}, true, false,
       ""},
      {"other bytes behind the same look, changed too recently to tell", true, 0ns,
       [&](FaultyFileSystem& files) {
         // Rewritten after the look and before the read, as within one tick of the clock.
         files.beforeCall = [&, done = false](FsOp op, const std::string&) mutable {
           if (op != FsOp::kOpenRead || std::exchange(done, true)) return;
           std::ofstream(data_, std::ios::in | std::ios::out) << stored("other");
         };
       },
       true, true, ""},
      {"rewritten in place, same size and modification time", true, oneHour,
       [&](auto&) {
         auto mtime = fs::last_write_time(data_);
         std::this_thread::sleep_for(50ms);  // past one tick of the file system's clock
         std::ofstream(data_, std::ios::in | std::ios::out) << stored("other");
         fs::last_write_time(data_, mtime);
       },
       true, true, ""},
      {"replaced by another file", true, oneHour,
       [&](auto&) {
         write(root_ / "next.json", stored("replaced"));
         fs::rename(root_ / "next.json", data_);
       },
       true, true, ""},
      {"data file appears", false, oneHour, [&](auto&) { write(data_, stored("new")); }, true, true,
       ""},
      {"data file removed", true, oneHour, [&](auto&) { fs::remove(data_); }, true, true, ""},
      {"initial file changed", false, oneHour,
       [&](auto&) { write(initial_, "{\"schemaVersion\":33,\"characters\":[1]}"); }, true, true,
       ""},
      {"saved through a store", true, oneHour,
       [&](FaultyFileSystem& files) { ASSERT_TRUE(store(files).save(*decode(stored("saved")))); },
       true, true, ""},
      {"another profile answered in between: one answer is kept", true, oneHour,
       [&](auto&) {
         write(root_ / "other" / "data.json", stored("elsewhere"));
         auto other = newStore((root_ / "other" / "data.json").string(), initial_.string(),
                               (root_ / "other" / "safety").string());
         ASSERT_TRUE(other.answer());
       },
       true, true, ""},
      {"data file becomes a link", true, oneHour,
       [&](auto&) {
         fs::rename(data_, root_ / "elsewhere.json");
         fs::create_symlink(root_ / "elsewhere.json", data_);
       },
       true, false, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshProfile(c.dataFirst ? std::optional(stored("first")) : std::nullopt);
    FaultyFileSystem files;
    files.age = c.age;
    auto first = store(files).answer();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->decoded);
    EXPECT_EQ(store(files).answerIsKept(), c.age > 0ns);
    c.change(files);
    const size_t before = files.calls().size();
    auto again = store(files).answer();
    EXPECT_EQ(readsSince(files, before) > 0, c.read);
    if (!c.error.empty()) {
      ASSERT_FALSE(again);
      EXPECT_NE(again.error().text().find(c.error), std::string::npos) << again.error().text();
      continue;
    }
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->decoded, c.decoded);
    auto onDisk = files.readFile(fs::exists(data_) ? data_.string() : initial_.string());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(*again->text, compactOf(*onDisk));
  }
}

// An answer made right after a save, from a file that has just changed, is sent again only after
// a read shows the file's bytes unchanged, until a read made once the file has settled settles it;
// from then on a look is enough.
TEST_F(StoreTest, AnswerOfAFreshFileIsCheckedByItsBytesUntilTheFileSettles) {
  ASSERT_TRUE(store().save(doc("saved")));
  auto made = store().answer();
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->decoded);
  EXPECT_FALSE(store().answerIsKept());  // too fresh for a look alone
  FaultyFileSystem files;
  auto answer = store(files).answer();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->decoded);
  EXPECT_EQ(*answer->text, compactOf(slurp(data_)));
  EXPECT_EQ(readsSince(files, 0), 1);

  // The same steps with the clock given: kept two seconds short of settling, checked twice.
  const SystemTime changed = std::chrono::system_clock::now() - std::chrono::hours(1);
  platform::FileInfo file;
  file.regular = true;
  file.size = 5;
  file.modTime = file.changeTime = changed;
  KeptAnswer kept;
  int owner = 0;
  kept.keep(&owner, LoadMemo::Source::kDataFile, file, changed + std::chrono::seconds(1), "bytes",
            std::make_shared<const std::string>("text\n"));
  auto entry = kept.find(&owner, LoadMemo::Source::kDataFile, file);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->settled);
  auto hashOf = [](std::string_view bytes) {
    KeptAnswer::Hash hash;
    hash.add(bytes);
    return hash;
  };
  EXPECT_TRUE(KeptAnswer::fileHolds(*entry, hashOf("bytes")));
  EXPECT_FALSE(KeptAnswer::fileHolds(*entry, hashOf("bytez")));
  EXPECT_FALSE(KeptAnswer::fileHolds(*entry, hashOf("bytes ")));
  // Pieces of whole words hash as the whole does, as a file read a piece at a time.
  std::string large(200'003, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  KeptAnswer::Hash pieces;
  for (size_t at = 0; at < large.size(); at += 65536) pieces.add(large.substr(at, 65536));
  EXPECT_EQ(pieces.value(), hashOf(large).value());
  large[123'456] ^= 1;
  EXPECT_NE(pieces.value(), hashOf(large).value());
  kept.settle(entry, changed + std::chrono::seconds(2));  // not yet past the settle time
  EXPECT_FALSE(kept.find(&owner, LoadMemo::Source::kDataFile, file)->settled);
  kept.settle(entry, changed + std::chrono::seconds(3));
  EXPECT_TRUE(kept.find(&owner, LoadMemo::Source::kDataFile, file)->settled);
  EXPECT_FALSE(kept.find(&owner, LoadMemo::Source::kInitialFile, file));
  int otherOwner = 0;
  EXPECT_FALSE(kept.find(&otherOwner, LoadMemo::Source::kDataFile, file));
}

// A document whose compact text passes the bound is answered, but made afresh each time, and what
// was kept before it is let go.
TEST_F(StoreTest, AnswerLongerThanTheBoundIsNotKept) {
  ASSERT_TRUE(store().save(doc("small")));
  ASSERT_TRUE(store().answer());
  ASSERT_GT(KeptAnswer::process().held(), 0u);
  auto big = decode(R"({"schemaVersion":33,"characters":[],"note":")" +
                    std::string(KeptAnswer::kMaxText, 'x') + "\"}");
  ASSERT_TRUE(big);
  ASSERT_TRUE(store().save(*big));
  EXPECT_EQ(KeptAnswer::process().held(), 0u);
  FaultyFileSystem files;
  files.age = std::chrono::hours(1);
  for (int i = 0; i < 2; ++i) {
    auto answer = store(files).answer();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->decoded);
    EXPECT_GT(answer->text->size(), KeptAnswer::kMaxText);
  }
  EXPECT_FALSE(store(files).answerIsKept());
  EXPECT_EQ(KeptAnswer::process().held(), 0u);
}

// Answers taken while saves replace the file are each one whole document, the one before a save or
// the one after it.
TEST_F(StoreTest, AnswersDuringSavesAreEachOneWholeDocument) {
  const std::string names[] = {"even", "odd"};
  std::set<std::string> whole;
  for (const auto& name : names) {
    ASSERT_TRUE(store().save(doc(name)));
    whole.insert(compactOf(slurp(data_)));
  }
  std::atomic<bool> saving = true;
  std::atomic<int> failures = 0;
  std::thread saver([&] {
    for (int i = 0; i < 40; ++i) {
      if (!store().save(doc(names[i % 2]))) ++failures;
    }
    saving = false;
  });
  std::vector<std::thread> readers;
  std::atomic<int> mixed = 0;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (saving) {
        auto answer = store().answer();
        if (!answer) {
          ++failures;
        } else if (!whole.count(*answer->text)) {
          ++mixed;
        }
      }
    });
  }
  saver.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(mixed, 0);
}

// A save holds the file's lock for as long as it takes; a kept answer of the settled file is given
// without it (the I/O thread asks), so nothing here waits for the holder below to let go.
TEST_F(StoreTest, KeptAnswerIsGivenWhileASaveHoldsTheLock) {
  ASSERT_TRUE(store().save(doc("kept")));
  FaultyFileSystem files;
  files.age = std::chrono::hours(1);
  ASSERT_TRUE(store(files).answer());
  std::promise<void> locked, done;
  std::thread holder([&] {
    std::lock_guard lock(sharedStoreLock(data_.string()));
    locked.set_value();
    done.get_future().wait();
  });
  locked.get_future().wait();
  EXPECT_TRUE(store(files).answerIsKept());
  auto answer = store(files).answer();
  done.set_value();
  holder.join();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->decoded);
  EXPECT_EQ(*answer->text, compactOf(slurp(data_)));
}

}  // namespace
}  // namespace zerin::state
