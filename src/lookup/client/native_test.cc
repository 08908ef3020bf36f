#include "lookup/client/native.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "base/testing/test_clock.h"
#include "lookup/client/testing/stand_in_test_support.h"
#include "platform/process.h"

namespace zerin::lookup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::goodReport;
using testing::reportText;
using testing::running;

// Each test gets a fresh provider whose session directory lies under dir_/lookup.
class NativeTest : public testing::StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    provider_ = newNativeProvider(dir_ + "/lookup");
  }
  WorkerRun run(const std::string& name = "아이온", const std::string& server = "트리니엘",
                int attempt = 1, std::stop_token stop = {}) {
    // The identity is complete: server id 2003, race 2, a race name and a class. The default
    // attempt is 1.
    return provider_->runWorker(stop, {name, server, "2003", "2", "마족", "검성"}, attempt);
  }
  std::unique_ptr<NativeProvider> provider_;
};

TEST_F(NativeTest, SessionDirectoryIsNamedButNotCreated) {
  // The session name holds this process's pid, and the nanosecond count is matched as 16 or more
  // digits.
  std::regex session(dir_ + "/lookup/session-" + std::to_string(::getpid()) + "-[0-9]{16,}");
  EXPECT_TRUE(std::regex_match(provider_->root(), session)) << provider_->root();
  // newNativeProvider creates nothing, so not even the parent directory exists yet.
  EXPECT_FALSE(fs::exists(dir_ + "/lookup"));
}

TEST_F(NativeTest, WorkerPathFromEnvironmentTrimmedElseBesideTheHost) {
  ::setenv("ZERIN_KESTRAL", "  /opt/x/kestral \t", 1);
  EXPECT_EQ(provider_->workerPath().value_or("?"), "/opt/x/kestral");
  ::setenv("ZERIN_KESTRAL", "   ", 1);
  auto self = platform::executablePath();
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(provider_->workerPath().value_or("?"),
            (fs::path(*self).parent_path() / "kestral").string());
}

TEST_F(NativeTest, HealthChecksTheWorkerFile) {
  auto sized = [&](const std::string& name, size_t size) {
    std::string path = dir_ + "/" + name;
    // Writes exactly `size` bytes, to test the kMinWorkerSize boundary of 262144: the exact size
    // passes and one byte less fails.
    std::ofstream(path) << std::string(size, 'x');
    return path;
  };
  fs::create_directory(dir_ + "/adir");
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {ZERIN_STAND_IN_WORKER, ""},
      {sized("exact", 262144), ""},
      {sized("small", 262143), "KESTRAL is invalid: " + dir_ + "/small"},
      {dir_ + "/adir", "KESTRAL is invalid: " + dir_ + "/adir"},
      {dir_ + "/missing", "KESTRAL unavailable at " + dir_ + "/missing: stat " + dir_ +
                              "/missing: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ::setenv("ZERIN_KESTRAL", c.path.c_str(), 1);
    auto health = provider_->health({});
    // An empty expected error stands for a healthy worker.
    EXPECT_EQ(health ? "" : health.error().text(), c.error);
  }
}

TEST_F(NativeTest, WorkerSeesItsArgumentsEnvironmentAndDirectory) {
  plan("", "", reportText(goodReport("아이온")));
  ::setenv("ZERIN_KESTRAL_CHILD", "0", 1);
  // A name with a space and a pipe must reach both the directory name and --name unchanged. An
  // empty class yields "--job=", and this is attempt 2.
  auto result = provider_->runWorker({}, {"아 이|온", "트리니엘", "2003", "2", "마족", ""}, 2);
  ::unsetenv("ZERIN_KESTRAL_CHILD");
  ASSERT_TRUE(result.status.has_value()) << result.status.error().text();
  EXPECT_EQ(result.report.name, "아이온");

  auto seen = runs();
  ASSERT_EQ(seen.size(), 1u);
  std::string output = seen[0].arg("output");
  std::string attemptDir = fs::path(output).parent_path().string();
  EXPECT_TRUE(std::regex_match(
      attemptDir, std::regex(provider_->root() + "/트리니엘/아 이\\|온/attempt-2-[0-9]{16,}")))
      << attemptDir;
  // Without a profile URL there are exactly nine arguments, in this order, with timeout fixed at
  // 120.
  EXPECT_EQ(seen[0].args, (std::vector<std::string>{
                              "--name=아 이|온",
                              "--job=",
                              "--server=트리니엘",
                              "--server-id=2003",
                              "--race=2",
                              "--race-name=마족",
                              "--data-path=" + attemptDir + "/webview2",
                              "--output=" + attemptDir + "/result.json",
                              "--timeout=120",
                          }));
  EXPECT_EQ(seen[0].childEnv, "ZERIN_KESTRAL_CHILD=1");
  EXPECT_EQ(seen[0].stdinState, "EOF");
  EXPECT_EQ(seen[0].cwd, fs::current_path().string());
  // Checks the server, name and attempt directories and the session root for mode 0700. It stops
  // before dir_/lookup, which is not checked.
  for (fs::path p = attemptDir; p != fs::path(dir_ + "/lookup"); p = p.parent_path()) {
    SCOPED_TRACE(p.string());
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }

  // The profile address, when configured, is the tenth argument.
  ::setenv("ZERIN_CI_PLAYNC_PROFILE_URL", "  https://aion2.plaync.com/x y  ", 1);
  run("a/b\\c", "d:e/f");
  ::unsetenv("ZERIN_CI_PLAYNC_PROFILE_URL");
  seen = runs();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[1].args.size(), 10u);
  EXPECT_EQ(seen[1].args[9], "--profile-url=https://aion2.plaync.com/x y");
  // The output's grandparent is the server/name level. '/', '\\' and ':' each become '_' in both
  // path levels.
  EXPECT_EQ(fs::path(seen[1].arg("output")).parent_path().parent_path().string(),
            provider_->root() + "/d_e_f/a_b_c");
}

// The message after "state=" is the trimmed stderr when there is any, else the report's error,
// else the exit status if the run failed. With exit 0 and neither source, it stays empty. A
// missing report gives no state.
TEST_F(NativeTest, OutcomesOfOneRun) {
  Report timeout;
  timeout.state = "timeout";
  timeout.error = "no unique exact official candidate found";
  Report failedNoText;
  failedNoText.state = "failed";
  Report good = goodReport("아이온");
  std::string missing = ": No such file or directory";
  struct Case {
    const char* what;
    std::string settings;
    std::optional<std::string> report;
    std::string error;  // "<output>" stands for the report path
    std::string state;  // of the report as returned
  } cases[] = {
      {"failed lookup, nothing on stderr", "exit=1", reportText(timeout),
       "KESTRAL state=timeout: no unique exact official candidate found", "timeout"},
      {"failed lookup, stderr first", "exit=1\nstderr=  PLAYNC lookup 아이온 failed: boom  ",
       reportText(timeout), "KESTRAL state=timeout: PLAYNC lookup 아이온 failed: boom", "timeout"},
      {"no text at all: the exit status", "exit=3", reportText(failedNoText),
       "KESTRAL state=failed: exit status 3", "failed"},
      {"exit 0 but not ok", "", reportText(failedNoText), "KESTRAL state=failed: ", "failed"},
      {"success whatever stderr says", "stderr=warning: noise", reportText(good), "", "success"},
      {"crashed before the report", "exit=2\nstderr=--output is required", std::nullopt,
       "KESTRAL failed: exit status 2; report missing: open <output>" + missing +
           "; stderr: --output is required",
       ""},
      {"exit 0 without report", "", std::nullopt, "KESTRAL report missing: open <output>" + missing,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(control_ + "/runs");
    if (c.report)
      plan("", c.settings, *c.report);
    else
      plan("", c.settings);
    auto result = run();
    std::string output = runs().at(0).arg("output");
    // The expected text names the per-run report path, which is only known after the run.
    std::string want = std::regex_replace(c.error, std::regex("<output>"), output);
    EXPECT_EQ(result.status ? "" : result.status.error().text(), want);
    EXPECT_EQ(result.report.state, c.state);
  }
}

TEST_F(NativeTest, UndecodableReportsKeepWhatWasRead) {
  // "level" has the wrong type, so decoding fails, but "state" was decoded first and is kept in
  // the report.
  plan("", "", "{\"ok\": true, \"state\": \"success\", \"level\": \"high\"}");
  auto result = run();
  ASSERT_FALSE(result.status.has_value());
  EXPECT_TRUE(result.status.error().text().starts_with("decode KESTRAL report: "))
      << result.status.error().text();
  EXPECT_EQ(result.report.state, "success");

  plan("", "", "not json");
  result = run();
  ASSERT_FALSE(result.status.has_value());
  EXPECT_TRUE(result.status.error().text().starts_with("decode KESTRAL report: "));
}

TEST_F(NativeTest, MissingOrSmallWorkers) {
  ::setenv("ZERIN_KESTRAL", (dir_ + "/none").c_str(), 1);
  auto result = run();
  EXPECT_EQ(result.status.error().text(), "KESTRAL unavailable at " + dir_ + "/none: stat " + dir_ +
                                              "/none: No such file or directory");
  // The worker is checked before any directory is made, so nothing is created under dir_/lookup.
  EXPECT_FALSE(fs::exists(dir_ + "/lookup"));

  // health() refuses a small worker, but a run still starts it.
  std::string script = dir_ + "/small-worker";
  // A few bytes is far below kMinWorkerSize. health() rejects this script, but runWorker does not
  // check size, so it starts and fails by its exit status.
  std::ofstream(script) << "#!/bin/sh\necho small >&2\nexit 1\n";
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("ZERIN_KESTRAL", script.c_str(), 1);
  EXPECT_FALSE(provider_->health({}).has_value());
  result = run();
  EXPECT_TRUE(result.status.error().text().starts_with("KESTRAL failed: exit status 1; "));
  EXPECT_TRUE(result.status.error().text().ends_with("; stderr: small"));
}

TEST_F(NativeTest, CancellationKillsTheWorkerAndItsChildren) {
  plan("", "child=1\nsleep_ms=60000", reportText(goodReport("아이온")));
  // The stop comes once the worker has started its child.
  zerin::testing::StopWhen stopper([&] { return !runs().empty() && !runs()[0].children.empty(); });
  auto result = run("아이온", "트리니엘", 1, stopper.token());
  ASSERT_TRUE(stopper.join());
  auto seen = runs();
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].children.size(), 1u);
  // An end of 0 means the worker never recorded a normal end.
  EXPECT_EQ(seen[0].end, 0) << "the worker was killed, not waited for";
  ASSERT_FALSE(result.status.has_value());
  EXPECT_TRUE(result.status.error().text().starts_with(
      "KESTRAL failed: signal: killed; report missing: open "))
      << result.status.error().text();
  // Both the worker and its child must disappear, not just the worker.
  EXPECT_TRUE(zerin::testing::waitUntil(
      [&] { return !running(seen[0].pid) && !running(seen[0].children[0]); }));
}

}  // namespace
}  // namespace zerin::lookup
