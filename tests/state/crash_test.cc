// A child process saving in a loop is killed with SIGKILL at random moments. After every kill
// "data.json" must decode and be byte for byte one of the documents the children submitted, and
// nothing left behind may stop the next child's saves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "base/testing/scratch_dir.h"
#include "crash_docs.h"
#include "state/store.h"

namespace zerin::state {
namespace {

namespace fs = std::filesystem;

constexpr int kKills = 240;
constexpr int64_t kRunStride = 1'000'000;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

pid_t startChild(const fs::path& data, const fs::path& initial, const fs::path& safety,
                 int64_t firstSeq) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::string seq = std::to_string(firstSeq);
    ::execl(SAVE_LOOP_PATH, SAVE_LOOP_PATH, data.c_str(), initial.c_str(), safety.c_str(),
            seq.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  char ready;
  ssize_t n = ::read(fds[0], &ready, 1);
  ::close(fds[0]);
  return n == 1 ? pid : -1;
}

TEST(Crash, SigkillDuringSavesNeverLeavesABrokenDataFile) {
  zerin::testing::ScratchDir scratch;
  fs::path root = scratch.path();
  fs::path profile = root / "profiles" / "p1";
  fs::path data = profile / "data.json", safety = profile / "safety_backups";
  fs::path initial = root / "initial_state.json";
  std::ofstream(initial) << "{\"characters\":[],\"schemaVersion\":33}\n";
  ASSERT_TRUE(NewStore(data, initial, safety).Save(crashtest::crashDoc(0)));

  std::mt19937 rng(std::random_device{}());
  // A save with its three flushes takes some milliseconds here; delays of up to a few saves let
  // kills land in every step of the first and of later saves.
  std::uniform_int_distribution<int> delayUs(0, 30000);
  const std::regex tempName(R"(\.zerin-state-\d+\.tmp)");
  int64_t lastSeq = 0;
  int killsMidRun = 0;
  std::set<std::string> temps;
  long long savesCompleted = 0;

  for (int run = 1; run <= kKills; ++run) {
    SCOPED_TRACE("kill " + std::to_string(run));
    const int64_t first = run * kRunStride;
    pid_t pid = startChild(data, initial, safety, first);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exiting on its own would mean a save failed, e.g. tripping over a leftover file.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

    const std::string bytes = slurp(data);
    auto doc = Decode(bytes);
    ASSERT_TRUE(doc) << doc.error().text();
    auto seq = integer(doc->find("seq"));
    ASSERT_TRUE(seq.has_value());
    // Either the document that stood before this child, or one this child submitted.
    ASSERT_TRUE(*seq == lastSeq || (*seq >= first && *seq < first + kRunStride)) << *seq;
    ASSERT_EQ(bytes, *Encode(crashtest::crashDoc(*seq)));
    if (*seq != lastSeq) savesCompleted += *seq - first + 1;
    lastSeq = *seq;

    for (auto& e : fs::directory_iterator(profile)) {
      std::string name = e.path().filename().string();
      if (name == "data.json" || name == "safety_backups") continue;
      // Only orphaned temporary files may appear; they stay, and later saves step around them.
      ASSERT_TRUE(std::regex_match(name, tempName)) << name;
      if (temps.insert(name).second) ++killsMidRun;
    }
  }

  // A save after all of it works and adds no temporary file of its own.
  ASSERT_TRUE(NewStore(data, initial, safety).Save(crashtest::crashDoc(1)));
  EXPECT_EQ(slurp(data), *Encode(crashtest::crashDoc(1)));
  size_t after = 0;
  for (auto& e : fs::directory_iterator(profile)) {
    if (std::regex_match(e.path().filename().string(), tempName)) ++after;
  }
  EXPECT_EQ(after, temps.size());
  // Safety copies are written in place; a kill while one is written leaves it short. Every copy
  // is a prefix of one submitted document, and a complete one is exactly that document.
  int completeCopies = 0, shortCopies = 0;
  for (auto& e : fs::directory_iterator(safety)) {
    const std::string bytes = slurp(e.path());
    auto doc = Decode(bytes);
    if (doc) {
      auto seq = integer(doc->find("seq"));
      ASSERT_TRUE(seq.has_value()) << e.path();
      EXPECT_EQ(bytes, *Encode(crashtest::crashDoc(*seq))) << e.path();
      ++completeCopies;
    } else {
      ++shortCopies;
    }
  }
  std::printf(
      "kills %d, saves completed %lld, kills that left a temporary file %d, safety copies %d "
      "complete and %d cut short\n",
      kKills, savesCompleted, killsMidRun, completeCopies, shortCopies);
}

}  // namespace
}  // namespace zerin::state
