// The file layer's promises that hold on POSIX systems only, or that speak of them: owner-only
// modes, the C library's error texts, replace's retries of rename(2), read-only directories,
// symbolic links and pipes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>

#include "base/testing/scratch_dir.h"
#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/replace.h"
#include "platform/temp_file.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/file_layer_test.h"

namespace zerin::platform {
namespace {

using testing::FaultyFileSystem;
using testing::FileLayerTest;
using testing::FsOp;
using testing::writeState;
using zerin::testing::readFile;
namespace fs = std::filesystem;

// put writes the old text first, so this checks that writeState replaces a file that already
// exists. The & 0777 mask keeps only the permission bits. An empty strays() means no temporary
// file was left in the directory.
TEST_F(FileLayerTest, WritesOwnerOnlyFileAndReplacesWhole) {
  put("old");
  ASSERT_TRUE(writeState(target_, "new content\n"));
  EXPECT_EQ(readFile(target_), "new content\n");
  struct stat st;
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(strays().empty());
}

// Limits at or past the file's ten bytes give the whole file, smaller limits give that many
// leading bytes, and 0 gives an empty string.
TEST_F(FileLayerTest, ReadsWholeFilesOrTheirFirstBytes) {
  put("0123456789");
  struct Case {
    size_t limit;
    std::string want;
  } cases[] = {{kWholeFile, "0123456789"},
               {11, "0123456789"},
               {10, "0123456789"},
               {4, "0123"},
               {1, "0"},
               {0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // value_or("?") turns a failed read into a text that no case wants, so a failure shows up as a
    // mismatch rather than a crash.
    EXPECT_EQ(realFileSystem().readFile(target_, c.limit, Accept::kAny).value_or("?"), c.want);
  }
  auto missing = realFileSystem().readFile(target_ + ".missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().notFound());
  // The error text joins the step, the path and the C library's strerror text, as in "open PATH:
  // No such file or directory".
  EXPECT_EQ(missing.error().text(), "open " + target_ + ".missing: No such file or directory");
}

// Each case makes one step of writeState fail with a chosen errno. The error must begin with that
// step's prefix and carry strerror's text for the errno. The old content must survive and no
// temporary file may remain.
TEST_F(FileLayerTest, EachFailingStepLeavesTargetAndNoTemporaryFile) {
  struct Case {
    FsOp op;
    int err;
    const char* prefix;
  };
  const Case cases[] = {
      {FsOp::kCreateUnique, EACCES, "create temporary state: open "},
      {FsOp::kChmod, EPERM, "chmod temporary state: chmod "},
      {FsOp::kWrite, ENOSPC, "write temporary state: write "},
      {FsOp::kSync, EIO, "sync temporary state: sync "},
      {FsOp::kClose, EIO, "close temporary state: close "},
      {FsOp::kMove, EXDEV, "replace state: rename "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    // The target is written afresh on each pass, so every case starts from the same previous
    // content.
    put("previous\n");
    FaultyFileSystem faulty;
    faulty.failOn(c.op, c.err);
    auto s = writeState(faulty, target_, "replacement\n");
    ASSERT_FALSE(s);
    // rfind with position 0 only looks for a match at index 0, so a result of 0 means the text
    // starts with the prefix.
    EXPECT_EQ(s.error().text().rfind(c.prefix, 0), 0u) << s.error().text();
    EXPECT_NE(s.error().text().find(std::strerror(c.err)), std::string::npos) << s.error().text();
    EXPECT_EQ(readFile(target_), "previous\n");
    // gtest streams the message only when the check fails, so front() is reached only when
    // strays() is not empty.
    EXPECT_TRUE(strays().empty()) << strays().front();
  }
}

TEST_F(FileLayerTest, ReplaceRetriesOnlyTransientErrors) {
  struct Case {
    int err;
    bool transient;
  };
  const Case cases[] = {{EBUSY, true},   {ETXTBSY, true}, {EAGAIN, true},  {EINTR, true},
                        {EACCES, false}, {EPERM, false},  {ENOENT, false}, {EXDEV, false},
                        {EISDIR, false}, {EROFS, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    // transientMoveError's classification must match the table; the write below then shows that
    // classification at work in replace.
    EXPECT_EQ(transientMoveError(c.err), c.transient);

    // Three failures, then the move goes through.
    put("previous\n");
    FaultyFileSystem faulty;
    // The move fails three times with c.err and then succeeds. A transient error takes four
    // attempts and three pauses of 50, 75 and 100 ms. Any other error stops after the first
    // attempt, with no pause.
    faulty.failOn(FsOp::kMove, c.err, "", 3);
    auto s = writeState(faulty, target_, "replacement\n");
    if (c.transient) {
      ASSERT_TRUE(s) << s.error().text();
      EXPECT_EQ(faulty.moveAttempts(), 4);
      using std::chrono::milliseconds;
      EXPECT_EQ(faulty.pauses(),
                (std::vector<milliseconds>{milliseconds(50), milliseconds(75), milliseconds(100)}));
      EXPECT_EQ(readFile(target_), "replacement\n");
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(faulty.moveAttempts(), 1);
      EXPECT_TRUE(faulty.pauses().empty());
      EXPECT_EQ(readFile(target_), "previous\n");
    }
    EXPECT_TRUE(strays().empty());
  }
}

TEST_F(FileLayerTest, ReplaceGivesUpAfterTwentyAttempts) {
  put("previous\n");
  FaultyFileSystem faulty;
  // No count is given here, and the test expects all twenty attempts to fail.
  faulty.failOn(FsOp::kMove, EBUSY);
  auto s = writeState(faulty, target_, "replacement\n");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text().rfind("replace state: rename ", 0), 0u);
  EXPECT_EQ(faulty.moveAttempts(), 20);
  auto pauses = faulty.pauses();
  ASSERT_EQ(pauses.size(), 19u);  // none after the last attempt
  EXPECT_EQ(pauses.front().count(), 50);
  EXPECT_EQ(pauses.back().count(), 500);
  // The expected pauses grow by 25 ms each, so the nineteenth is 50 + 18 × 25 = 500, and their sum
  // is 19 × (50 + 500) / 2 = 5225.
  EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), std::chrono::milliseconds(0)).count(),
            5225);
  EXPECT_EQ(readFile(target_), "previous\n");
  EXPECT_TRUE(strays().empty());
}

TEST_F(FileLayerTest, RealFailuresAreReported) {
  // A directory in place of the target: rename(2) refuses at once.
  fs::create_directory(target_);
  auto s = writeState(target_, "x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text().rfind("replace state: rename ", 0), 0u) << s.error().text();
  // The directory survives the failed write and is then removed, so the second part starts with no
  // target.
  EXPECT_TRUE(fs::is_directory(target_));
  fs::remove(target_);
  EXPECT_TRUE(strays().empty());

  if (::geteuid() != 0) {  // root writes into read-only directories anyway
    // With only read and search rights on dir_, the temporary file cannot be created there. The
    // error names that file by its pattern, with * standing for the unique part.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    s = writeState(target_, "x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "create temporary state: open " + dir_.string() +
                                    "/.zerin-state-*.tmp: Permission denied");
  }
}

// A program's own files are taken only as regular files named directly; what a link leads to, a
// pipe, a device or a directory is refused at once, never waited on.
TEST_F(FileLayerTest, RegularOpensRefuseLinksPipesAndDirectories) {
  put("data");
  const std::string link = (dir_ / "link.json").string(), pipe = (dir_ / "pipe.json").string();
  const std::string dangling = (dir_ / "dangling.json").string(), sub = (dir_ / "sub").string();
  fs::create_symlink(target_, link);
  // dangling points at a path that does not exist, so kAny, which follows links, reports it as
  // missing.
  fs::create_symlink(dir_ / "nowhere", dangling);
  fs::create_directory(sub);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string regular;  // what Accept::kRegular reads, or the error
    std::string any;      // what Accept::kAny reads
  } cases[] = {
      {target_, "data", "data"},
      {link, "open " + link + ": not a regular file", "data"},
      {dangling, "open " + dangling + ": not a regular file",
       "open " + dangling + ": No such file or directory"},
      {pipe, "open " + pipe + ": not a regular file", ""},  // no writer: empty, not a wait
      {sub, "open " + sub + ": not a regular file", "read " + sub + ": Is a directory"},
  };
  // The lambda turns a value or an error into one string, so a single comparison covers both
  // outcomes.
  auto text = [](const Result<std::string>& r) { return r ? *r : r.error().text(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(text(realFileSystem().readFile(c.path, kWholeFile, Accept::kRegular)), c.regular);
    EXPECT_EQ(text(realFileSystem().readFile(c.path, kWholeFile, Accept::kAny)), c.any);
    auto opened = realFileSystem().openRead(c.path, Accept::kRegular);
    // Only the plain file opens under kRegular; every other case must fail, with an error of kind
    // kIO.
    EXPECT_EQ(opened.has_value(), c.path == target_);
    if (opened) {
      // The opened handle is closed, so the pass leaves no descriptor open.
      EXPECT_TRUE(realFileSystem().close(*opened));
    } else {
      EXPECT_EQ(opened.error().kind(), ErrorKind::kIO);
    }
  }
}

// Files of a few bytes and of several of sameContent's pieces, so that a difference in the last
// piece, or a file one byte too long or too short across a piece boundary, shows.
TEST_F(FileLayerTest, SameContentComparesLengthAndEveryByte) {
  // 5 << 19 is 2,621,440 bytes (2.5 MiB); iota fills it with successive char values starting at
  // 'a'.
  std::string big(5 << 19, '\0');
  std::iota(big.begin(), big.end(), 'a');
  std::string lastDiffers = big;
  // Flipping the lowest bit changes only the last byte, so the lengths match and only a full
  // comparison tells the two apart.
  lastDiffers.back() ^= 1;
  struct Case {
    std::string onDisk;
    std::string expected;
    bool same;
  } cases[] = {
      {"abc", "abc", true},    {"", "", true},
      {"abc", "ab", false},    {"ab", "abc", false},
      {"abc", "abd", false},   {"", "a", false},
      {big, big, true},        {big, lastDiffers, false},
      {big + "x", big, false}, {big.substr(0, 1 << 20), big.substr(0, (1 << 20) + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onDisk.size());
    // put rewrites the target with each case's on-disk text before the comparison.
    put(c.onDisk);
    auto same = realFileSystem().sameContent(target_, c.expected, Accept::kRegular);
    // Every case's file exists, so a failed call here is a test failure rather than an answer of
    // false.
    ASSERT_TRUE(same) << same.error().text();
    EXPECT_EQ(*same, c.same) << c.expected.size();
  }
  // A missing file is reported as an error marked not found, not as a plain false.
  auto missing = realFileSystem().sameContent(target_ + ".missing", "", Accept::kRegular);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().notFound());
  const std::string link = (dir_ / "link.json").string();
  fs::create_symlink(target_, link);
  // Through a link, kRegular refuses the file, so the call fails rather than answering false.
  EXPECT_FALSE(realFileSystem().sameContent(link, big + "x", Accept::kRegular));
}

TEST_F(FileLayerTest, RenameUniqueNeverReplaces) {
  put("first");
  // Moves target_ into dir_ under the name copy_, then digits, then .json, and returns the new
  // path.
  auto a = realFileSystem().renameUnique(target_, dir_.string(), "copy_", ".json");
  ASSERT_TRUE(a) << a.error().text();
  put("second");
  auto b = realFileSystem().renameUnique(target_, dir_.string(), "copy_", ".json");
  ASSERT_TRUE(b) << b.error().text();
  // The second move gets a different name, so the first copy is never overwritten.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(fs::path(*a).parent_path(), dir_);
  EXPECT_TRUE(std::regex_match(fs::path(*a).filename().string(), std::regex(R"(copy_\d+\.json)")));
  EXPECT_EQ(readFile(*a), "first");
  EXPECT_EQ(readFile(*b), "second");
  // The source is moved, not copied.
  EXPECT_FALSE(fs::exists(target_));
  // With the source gone the move fails. The error names the destination by its pattern, with * in
  // place of the number.
  auto missing = realFileSystem().renameUnique(target_, dir_.string(), "copy_", ".json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "rename " + target_ + " " + (dir_ / "copy_*.json").string() +
                                        ": No such file or directory");
}

TEST(MakeDirs, CreatesMissingParentsOwnerOnly) {
  zerin::testing::ScratchDir scratch;
  fs::path root = scratch / "root";
  std::string deep = (root / "a" / "b" / "c").string();
  // Creates all four levels, root/a/b/c, with mode 0700.
  ASSERT_TRUE(realFileSystem().makeDirs(deep, 0700));
  ASSERT_TRUE(realFileSystem().makeDirs(deep, 0700));  // existing is fine
  for (fs::path p : {root, root / "a", root / "a" / "b", root / "a" / "b" / "c"}) {
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The & 0777 mask drops the file type bits; every created level, not only the deepest, must be
    // 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  std::ofstream(root / "file") << "x";
  // A regular file in the middle of the path means the nested directory cannot exist, so makeDirs
  // must fail.
  auto s = realFileSystem().makeDirs((root / "file" / "sub").string(), 0700);
  EXPECT_FALSE(s);
}

}  // namespace
}  // namespace zerin::platform
