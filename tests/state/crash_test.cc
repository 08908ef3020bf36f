// A child process saving in a loop is killed with SIGKILL at random moments. After every kill
// "data.json" must decode and be byte for byte one of the documents the children submitted, every
// safety copy must be one of them whole, and nothing left behind may stop the next child's saves.
// ZERIN_CRASH_KILLS sets the number of kills (240 by default) for a longer run by hand. The kill
// delays come from a seed the test prints; ZERIN_CRASH_SEED gives it one to replay the same delays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

constexpr int kDefaultKills = 240;
constexpr int64_t kRunStride = 1'000'000;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Starts the save loop; with `errors`, it saves on after a failure and writes it to that file.
pid_t startChild(const fs::path& data, const fs::path& initial, const fs::path& safety,
                 int64_t firstSeq, const fs::path& errors = {}) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::string seq = std::to_string(firstSeq);
    if (!errors.empty()) {
      int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      ::execl(SAVE_LOOP_PATH, SAVE_LOOP_PATH, data.c_str(), initial.c_str(), safety.c_str(),
              seq.c_str(), "keep-going", static_cast<char*>(nullptr));
      ::_exit(127);
    }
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

// ZERIN_CRASH_SEED when it holds a whole number, else a fresh random one.
uint32_t killSeed() {
  const char* v = std::getenv("ZERIN_CRASH_SEED");
  if (v && *v) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (*end == '\0' && n <= UINT32_MAX) return static_cast<uint32_t>(n);
  }
  return std::random_device{}();
}

int killCount() {
  const char* v = std::getenv("ZERIN_CRASH_KILLS");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : kDefaultKills;
}

TEST(Crash, SigkillDuringSavesNeverLeavesABrokenFile) {
  const int kills = killCount();
  zerin::testing::ScratchDir scratch;
  fs::path root = scratch.path();
  fs::path profile = root / "profiles" / "p1";
  fs::path data = profile / "data.json", safety = profile / "safety_backups";
  fs::path initial = root / "initial_state.json";
  std::ofstream(initial) << "{\"characters\":[],\"schemaVersion\":33}\n";
  ASSERT_TRUE(newStore(data, initial, safety).save(crashtest::crashDoc(0)));

  const uint32_t seed = killSeed();
  std::printf("kill delays from seed %u (ZERIN_CRASH_SEED=%u replays them)\n", seed, seed);
  std::fflush(stdout);
  SCOPED_TRACE("ZERIN_CRASH_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);
  // A save with its three flushes takes some milliseconds here; delays of up to a few saves let
  // kills land in every step of the first and of later saves.
  std::uniform_int_distribution<int> delayUs(0, 30000);
  const std::regex tempName(R"(\.zerin-state-\d+\.tmp)"), safetyTemp(R"(\.zerin-safety-\d+\.tmp)");
  int64_t lastSeq = 0;
  int killsMidRun = 0;
  std::set<std::string> temps;
  long long savesCompleted = 0;

  for (int run = 1; run <= kills; ++run) {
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
    auto doc = decode(bytes);
    ASSERT_TRUE(doc) << doc.error().text();
    auto seq = integer(doc->find("seq"));
    ASSERT_TRUE(seq.has_value());
    // Either the document that stood before this child, or one this child submitted.
    ASSERT_TRUE(*seq == lastSeq || (*seq >= first && *seq < first + kRunStride)) << *seq;
    ASSERT_EQ(bytes, *encode(crashtest::crashDoc(*seq)));
    if (*seq != lastSeq) savesCompleted += *seq - first + 1;
    lastSeq = *seq;

    size_t present = 0;
    for (auto& e : fs::directory_iterator(profile)) {
      std::string name = e.path().filename().string();
      if (name == "data.json" || name == "safety_backups") continue;
      // Only orphaned temporary files may appear; the next save removes them.
      ASSERT_TRUE(std::regex_match(name, tempName)) << name;
      ++present;
      if (temps.insert(name).second) ++killsMidRun;
    }
    // Each save removes the leftovers before it makes a temporary file of its own.
    ASSERT_LE(present, 1u) << "temporary files pile up";
  }

  // A save after all of it works and leaves no temporary file behind, its own or older ones.
  ASSERT_TRUE(newStore(data, initial, safety).save(crashtest::crashDoc(1)));
  EXPECT_EQ(slurp(data), *encode(crashtest::crashDoc(1)));
  for (auto& e : fs::directory_iterator(profile)) {
    EXPECT_FALSE(std::regex_match(e.path().filename().string(), tempName)) << e.path();
  }
  // Every safety copy is exactly one submitted document: a kill while one is written leaves only
  // a temporary file, which the last save removed.
  int copies = 0, brokenCopies = 0;
  for (auto& e : fs::directory_iterator(safety)) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(std::regex_match(name, safetyTemp)) << name;
    ++copies;
    const std::string bytes = slurp(e.path());
    auto doc = decode(bytes);
    auto seq = doc ? integer(doc->find("seq")) : std::nullopt;
    if (!seq || bytes != *encode(crashtest::crashDoc(*seq))) ++brokenCopies;
  }
  EXPECT_EQ(brokenCopies, 0);
  std::printf(
      "kills %d, saves completed %lld, kills that left a temporary file %d, safety copies %d, "
      "undecodable data.json 0, broken safety copies %d\n",
      kills, savesCompleted, killsMidRun, copies, brokenCopies);
}

// Two processes saving one profile at once: neither may take the other's temporary file for a
// leftover. Their saves may still fail the read-back (the other one replaced the file in between),
// but none for a temporary file that went away, and every file left is a whole document.
TEST(Crash, TwoProcessesSavingOneProfileKeepEachOthersFiles) {
  zerin::testing::ScratchDir scratch;
  fs::path profile = fs::path(scratch.path()) / "profiles" / "p1";
  fs::path data = profile / "data.json", safety = profile / "safety_backups";
  fs::path initial = fs::path(scratch.path()) / "initial_state.json";
  std::ofstream(initial) << "{\"characters\":[],\"schemaVersion\":33}\n";
  ASSERT_TRUE(newStore(data, initial, safety).save(crashtest::crashDoc(0)));

  const fs::path errors[] = {fs::path(scratch.path()) / "errors-1",
                             fs::path(scratch.path()) / "errors-2"};
  pid_t children[] = {startChild(data, initial, safety, kRunStride, errors[0]),
                      startChild(data, initial, safety, 2 * kRunStride, errors[1])};
  for (pid_t pid : children) ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  for (pid_t pid : children) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
  }
  for (const auto& file : errors) {
    std::istringstream lines(slurp(file));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.find(".tmp"), std::string::npos) << line;
    }
  }

  auto isSubmitted = [](const std::string& bytes) {
    auto doc = decode(bytes);
    auto seq = doc ? integer(doc->find("seq")) : std::nullopt;
    return seq && bytes == *encode(crashtest::crashDoc(*seq));
  };
  EXPECT_TRUE(isSubmitted(slurp(data)));
  int copies = 0;
  for (auto& e : fs::directory_iterator(safety)) {
    if (e.path().filename().string().rfind(".zerin-", 0) == 0) continue;  // the kills' leftovers
    ++copies;
    EXPECT_TRUE(isSubmitted(slurp(e.path()))) << e.path();
  }
  EXPECT_GT(copies, 2);
}

}  // namespace
}  // namespace zerin::state
