#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <regex>

#include "base/testing/scratch_dir.h"
#include "platform/atomic_write.h"
#include "platform/replace.h"
#include "platform/temp_file.h"
#include "platform/testing/faulty_file_system.h"
#include "platform/testing/file_layer_test.h"

namespace zerin::platform {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::FileLayerTest;
using testing::FsCall;
using testing::FsOp;
using testing::writeState;
using zerin::testing::readFile;

// The order that makes the write crash-safe: the data is on disk before the name points at it,
// and the new name is on disk before the write reports success.
TEST_F(FileLayerTest, WritesAndFlushesThenRenamesThenFlushesTheDirectory) {
  FaultyFileSystem recorder;
  ASSERT_TRUE(writeState(recorder, target_, "new\n"));
  std::vector<FsCall> steps;
  for (const FsCall& c : recorder.calls()) {
    if (c.op == FsOp::kWrite || c.op == FsOp::kSync || c.op == FsOp::kMove ||
        c.op == FsOp::kSyncDir) {
      steps.push_back(c);
    }
  }
  ASSERT_FALSE(steps.empty());
  const std::string tmp = steps.front().path;
  EXPECT_EQ(fs::path(tmp).parent_path(), dir_);
  EXPECT_EQ(steps, (std::vector<FsCall>{{FsOp::kWrite, tmp},
                                        {FsOp::kSync, tmp},
                                        {FsOp::kMove, tmp + " -> " + target_},
                                        {FsOp::kSyncDir, dir_.string()}}));
}

TEST_F(FileLayerTest, OrphanedTemporaryFileDoesNotBlockLaterWrites) {
  // What a process killed between creating and moving its temporary file leaves behind.
  std::ofstream(dir_ / ".zerin-state-1.tmp") << "half";
  ASSERT_TRUE(writeState(target_, "x"));
  EXPECT_EQ(readFile(target_), "x");
  EXPECT_EQ(readFile((dir_ / ".zerin-state-1.tmp").string()), "half");
}

// A writer with a temporary file of its own (a fixed name, no subject in its messages) and the
// other move rule: each failing step is its own error, and no temporary file stays.
TEST_F(FileLayerTest, FinishingAFixedTemporaryFileRemovesTheTargetOnlyWhenTheMoveIsRefused) {
  struct Case {
    FsOp op;
    int times;
    const char* want;  // the start of the error, or "" for success
    const char* target;
  };
  const Case cases[] = {
      {FsOp::kChmod, -1, "chmod ", "previous\n"}, {FsOp::kWrite, -1, "write ", "previous\n"},
      {FsOp::kSync, -1, "sync ", "previous\n"},   {FsOp::kClose, -1, "close ", "previous\n"},
      {FsOp::kMove, 1, "", "replacement\n"},  // removed, then moved once more
      {FsOp::kMove, -1, "rename ", nullptr},  // removed, and the second move failed too
  };
  const std::string tmp = target_ + ".tmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(c.op) << ", " << c.times);
    put("previous\n");
    FaultyFileSystem faulty;
    faulty.failOn(c.op, EIO, "", c.times);
    auto file = faulty.createFile(tmp, 0600);
    ASSERT_TRUE(file);
    Status s =
        finishTemp(faulty, *file, 0600, "replacement\n", target_, MoveRule::kRemoveTargetAndRetry);
    if (*c.want == 0) {
      EXPECT_TRUE(s) << s.error().text();
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().text().rfind(c.want, 0), 0u) << s.error().text();
    }
    if (c.target != nullptr) {
      EXPECT_EQ(readFile(target_), c.target);
    } else {
      EXPECT_FALSE(fs::exists(target_));
    }
    EXPECT_TRUE(strays().empty()) << strays().front();
    EXPECT_EQ(faulty.moveAttempts(), c.op == FsOp::kMove ? 2 : 0);
  }
}

// A temporary file that another component filled and closed: moved into place, or removed.
TEST_F(FileLayerTest, MovingAFinishedTemporaryFileIntoPlace) {
  const std::string tmp = (dir_ / ".zerin-capture-1.tmp").string();
  for (bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    put("previous\n");
    zerin::testing::writeFile(tmp, "image\n");
    FaultyFileSystem faulty;
    if (refused) faulty.failOn(FsOp::kMove, EXDEV);
    Status s = moveIntoPlace(faulty, tmp, target_, MoveRule::kReplace);
    EXPECT_EQ(readFile(target_), refused ? "previous\n" : "image\n");
    EXPECT_EQ(bool(s), !refused);
    if (refused) {
      EXPECT_EQ(s.error().text().rfind("rename " + tmp + " " + target_ + ": ", 0), 0u);
    }
    EXPECT_TRUE(strays().empty()) << strays().front();
    EXPECT_EQ(faulty.calls().back().op, refused ? FsOp::kRemove : FsOp::kSyncDir);
  }
}

// copy appends every byte of the source, from an empty file to one of many megabytes.
TEST_F(FileLayerTest, CopyAppendsTheWholeSource) {
  std::string big(3 << 20, '\0');
  std::iota(big.begin(), big.end(), 'a');
  for (const std::string& content : {std::string(), std::string("{}\n"), big + "tail"}) {
    SCOPED_TRACE(content.size());
    put(content);
    const std::string copyPath = (dir_ / "copy.json").string();
    auto from = realFileSystem().openRead(target_, Accept::kRegular);
    auto to = realFileSystem().createFile(copyPath, 0600);
    ASSERT_TRUE(from && to);
    ASSERT_TRUE(realFileSystem().write(*to, "head:"));
    auto copied = realFileSystem().copy(*from, *to);
    EXPECT_TRUE(copied) << copied.error().text();
    EXPECT_TRUE(realFileSystem().close(*from));
    EXPECT_TRUE(realFileSystem().close(*to));
    EXPECT_EQ(readFile(copyPath), "head:" + content);
  }
}

// Sweeping takes leftovers of the subject's exact pattern, and never a file being written.
TEST_F(FileLayerTest, SweepRemovesOnlyStaleTemporariesOfTheSubject) {
  auto inUse = createTemp(realFileSystem(), dir_.string(), "state", 0600);
  ASSERT_TRUE(inUse) << inUse.error().text();
  const std::string kept = fs::path(inUse->path()).filename().string();
  const std::vector<std::string> stale = {".zerin-state-1.tmp", ".zerin-state-4294967295.tmp"};
  const std::vector<std::string> others = {".zerin-state-.tmp",
                                           ".zerin-state-12a.tmp",
                                           ".zerin-state-12345678901.tmp",
                                           ".zerin-safety-1.tmp",
                                           ".zerin-state-1.tmp~",
                                           "zerin-state-1.tmp",
                                           "data.json"};
  for (const auto& n : stale) std::ofstream(dir_ / n) << "half";
  for (const auto& n : others) std::ofstream(dir_ / n) << "other";
  sweepTemps(realFileSystem(), dir_.string(), "state");
  for (const auto& n : stale) EXPECT_FALSE(fs::exists(dir_ / n)) << n;
  for (const auto& n : others) EXPECT_TRUE(fs::exists(dir_ / n)) << n;
  EXPECT_TRUE(fs::exists(dir_ / kept));
  EXPECT_TRUE(realFileSystem().close(inUse->file()));

  // Once its writer is done with it, a leftover of the same name is stale like any other.
  { TempFile done = std::move(*inUse); }
  sweepTemps(realFileSystem(), dir_.string(), "state");
  EXPECT_FALSE(fs::exists(dir_ / kept));
}

}  // namespace
}  // namespace zerin::platform
