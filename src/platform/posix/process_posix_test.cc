#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/testing/scratch_dir.h"
#include "base/testing/test_clock.h"
#include "platform/process.h"

namespace zerin::platform {
namespace {

using namespace std::chrono_literals;

ProcessSpec shell(std::string script, std::vector<std::string> args = {}) {
  ProcessSpec spec{"/bin/sh", {"-c", std::move(script), "sh"}};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  return spec;
}

ProcessOutcome run(const ProcessSpec& spec) {
  auto out = runProcess(std::stop_token(), spec);
  EXPECT_TRUE(out.has_value()) << out.error().text();
  return out.value_or(ProcessOutcome{});
}

// A process that is gone or a zombie waiting for its reaper no longer runs.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::vector<pid_t> pidsIn(const std::string& text) {
  std::vector<pid_t> pids;
  std::istringstream in(text);
  for (pid_t p; in >> p;) pids.push_back(p);
  return pids;
}

TEST(ProcessTest, ArgumentsArrivePassedUnchangedOneEach) {
  auto out = run(shell(R"(for a in "$@"; do printf '[%s]' "$a" >&2; done)",
                       {"--name=아이 온", "--job=", "a\"b'c", "--x=$HOME"}));
  EXPECT_TRUE(out.success());
  EXPECT_EQ(out.stderrText, "[--name=아이 온][--job=][a\"b'c][--x=$HOME]");
}

TEST(ProcessTest, EnvironmentIsTheHostsPlusExtraEntriesEachKeyOnce) {
  ::setenv("ZERIN_PROCESS_TEST_HOST", "kept", 1);
  ::setenv("ZERIN_PROCESS_TEST_CHILD", "0", 1);
  ProcessSpec spec = shell(
      R"(printf '%s|' "$ZERIN_PROCESS_TEST_HOST" >&2; env | grep -c '^ZERIN_PROCESS_TEST_CHILD=1$' >&2)");
  spec.extraEnv = {"ZERIN_PROCESS_TEST_CHILD=1"};
  auto out = run(spec);
  EXPECT_EQ(out.stderrText, "kept|1\n");
  ::unsetenv("ZERIN_PROCESS_TEST_CHILD");
}

TEST(ProcessTest, StandardStreams) {
  // Input is the null device (cat ends at once), output goes nowhere, error is kept in full, also
  // far beyond one pipe buffer.
  auto out =
      run(shell("cat; echo visible-out; head -c 300000 /dev/zero | tr '\\0' a >&2; "
                "echo end >&2"));
  EXPECT_TRUE(out.success());
  ASSERT_EQ(out.stderrText.size(), 300004u);
  EXPECT_EQ(out.stderrText.find("visible-out"), std::string::npos);
  EXPECT_EQ(out.stderrText.substr(299990), "aaaaaaaaaaend\n");
}

TEST(ProcessTest, ExitCodesAndSignalsAreToldApart) {
  struct Case {
    const char* script;
    bool killed;
    int exitCode;
    int signal;
    const char* text;
  } cases[] = {
      {"exit 0", false, 0, 0, ""},
      {"exit 3", false, 3, 0, "exit status 3"},
      {"kill -KILL $$", true, 0, SIGKILL, "signal: killed"},
      {"kill -TERM $$", true, 0, SIGTERM, "signal: terminated"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto out = run(shell(c.script));
    EXPECT_EQ(out.killed, c.killed);
    EXPECT_EQ(out.exitCode, c.exitCode);
    EXPECT_EQ(out.signal, c.signal);
    EXPECT_FALSE(out.cancelled);
    EXPECT_EQ(out.describe(), c.text);
  }
}

TEST(ProcessTest, MissingProgramFailsToStart) {
  auto out = runProcess(std::stop_token(), ProcessSpec{"/nonexistent/kestral"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().text(), "start /nonexistent/kestral: No such file or directory");
}

TEST(ProcessTest, StopBeforeStartStartsNothing) {
  std::stop_source source;
  source.request_stop();
  auto out = runProcess(source.get_token(), shell("echo started >&2"));
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().cancelled());
}

TEST(ProcessTest, StopKillsTheChildAndEverythingItStartedAtOnce) {
  zerin::testing::ScratchDir dir;
  std::string names = dir / "pids";
  // The child starts two long sleepers that keep standard error open, names them, and sleeps too;
  // the stop comes once it has named them. Killed, it reports so: a child that had been waited
  // for would have ended by itself a minute later.
  zerin::testing::StopWhen stopper(
      [&] { return zerin::testing::readFile(names).find("ready") != std::string::npos; });
  auto out = runProcess(stopper.token(),
                        shell("sleep 60 & echo $! >> \"$1\"; (sleep 60; true) & echo $! >> \"$1\"; "
                              "echo ready >> \"$1\"; sleep 60",
                              {names}));
  ASSERT_TRUE(stopper.join());
  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_TRUE(out->killed);
  EXPECT_TRUE(out->cancelled);
  EXPECT_EQ(out->describe(), "signal: killed");
  std::ifstream in(names);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto pids = pidsIn(text.substr(0, text.find("ready")));
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t p : pids) EXPECT_TRUE(zerin::testing::waitUntil([&] { return !running(p); })) << p;
}

TEST(ProcessTest, LeftoversOfAChildThatEndedAreEndedToo) {
  // The sleeper keeps standard error open for ten minutes, longer than the test may take: the run
  // returns without waiting for it, and it is ended.
  auto out = run(shell("sleep 600 & echo $! >&2; exit 4"));
  EXPECT_EQ(out.exitCode, 4);
  auto pids = pidsIn(out.stderrText);
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(zerin::testing::waitUntil([&] { return !running(pids[0]); }));
}

TEST(ProcessTest, ExecutablePathIsThisProgram) {
  auto path = executablePath();
  ASSERT_TRUE(path.has_value()) << path.error().text();
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "platform_test");
}

}  // namespace
}  // namespace zerin::platform
