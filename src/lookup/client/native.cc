// The process side of NativeProvider: session and attempt directories, finding and checking the
// worker program, and running it once per attempt.

#include "lookup/client/native.h"

#include <chrono>

#include "base/text.h"
#include "json/record.h"
#include "lookup/client/servers.h"
#include "lookup/contract/command_line.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"

namespace zerin::lookup {
namespace {

using platform::joinPath;

// Reports are a few kilobytes; anything near this is not a report.
constexpr size_t kMaxReportSize = 16 << 20;

int64_t unixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string envTrimmed(const char* name) {
  return std::string(trimSpace(platform::environmentValue(name)));
}

Result<std::string> readReport(const std::string& path) {
  ZERIN_TRY_ASSIGN(std::string text, platform::realFileSystem().readFile(path, kMaxReportSize + 1,
                                                                         platform::Accept::kAny));
  if (text.size() > kMaxReportSize) return fail("read " + path + ": report larger than 16 MiB");
  return text;
}

// The worker file's information, or "KESTRAL unavailable at <path>: <cause>".
Result<platform::FileInfo> workerFile(const std::string& path) {
  auto info = platform::realFileSystem().info(path);
  if (!info) return fail(info.error().wrap("KESTRAL unavailable at " + path));
  return *info;
}

// Decodes into `out`, which keeps whatever was decoded before a failure.
Status decodeReport(std::string_view text, Report& out) {
  auto value = json::read(text);
  if (!value) return fail(value.error().reason);
  return json::fromValue(*value, out);
}

}  // namespace

std::unique_ptr<NativeProvider> newNativeProvider(std::string_view dir, PauseFunc pause) {
  std::string session =
      "session-" + std::to_string(platform::processID()) + "-" + std::to_string(unixNanos());
  return std::unique_ptr<NativeProvider>(
      new NativeProvider(joinPath(dir, session), std::move(pause)));
}

void configureWorkerCommand(platform::ProcessSpec& spec) { spec.hidden = true; }

Result<std::string> NativeProvider::workerPath() const {
  if (std::string fromEnv = envTrimmed("ZERIN_KESTRAL"); !fromEnv.empty()) return fromEnv;
  // The program does not move while it runs: its path is asked for once (a system call per
  // health check otherwise).
  static const Result<std::string> kSelf = platform::executablePath();
  if (!kSelf) return fail(kSelf.error().wrap("resolve ZERIN executable"));
  return joinPath(platform::dirName(*kSelf), platform::workerProgramFileName());
}

Status NativeProvider::health(std::stop_token) {
  ZERIN_TRY_ASSIGN(std::string path, workerPath());
  ZERIN_TRY_ASSIGN(platform::FileInfo info, workerFile(path));
  if (info.directory || info.size < static_cast<uint64_t>(kMinWorkerSize)) {
    return fail("KESTRAL is invalid: " + path);
  }
  return {};
}

WorkerRun NativeProvider::runWorker(std::stop_token stop, const Identity& asked, int attempt) {
  WorkerRun run;
  auto worker = workerPath();
  if (!worker) return {{}, fail(worker.error())};
  if (auto file = workerFile(*worker); !file) return {{}, fail(file.error())};

  const std::string dir =
      joinPath(joinPath(joinPath(root_, safe(asked.server)), safe(asked.name)),
               "attempt-" + std::to_string(attempt) + "-" + std::to_string(unixNanos()));
  if (auto made = platform::realFileSystem().makeDirs(dir, 0700); !made) return {{}, made};
  CommandLine cl;
  static_cast<Identity&>(cl) = asked;
  cl.dataPath = joinPath(dir, "webview2");
  cl.output = joinPath(dir, "result.json");
  cl.timeoutSeconds = 120;
  cl.profileUrl = envTrimmed("ZERIN_CI_PLAYNC_PROFILE_URL");

  platform::ProcessSpec spec;
  spec.program = *worker;
  spec.args = formatCommandLine(cl);
  spec.extraEnv = {"ZERIN_KESTRAL_CHILD=1"};
  configureWorkerCommand(spec);

  auto outcome = platform::runProcess(stop, spec);
  std::string stderrText = outcome ? std::string(trimSpace(outcome->stderrText)) : "";
  // Absent for exit code 0; otherwise the exit status, the kill, or the failure to start.
  std::string runError;
  if (!outcome)
    runError = outcome.error().text();
  else
    runError = outcome->describe();
  bool runFailed = !outcome || !outcome->success();

  auto text = readReport(cl.output);
  if (!text) {
    if (runFailed) {
      return {{},
              fail("KESTRAL failed: " + runError + "; report missing: " + text.error().text() +
                   "; stderr: " + stderrText)};
    }
    return {{}, fail(text.error().wrap("KESTRAL report missing"))};
  }
  if (auto decoded = decodeReport(*text, run.report); !decoded) {
    run.status = fail(decoded.error().wrap("decode KESTRAL report"));
    return run;
  }
  if (runFailed || !run.report.ok) {
    std::string message = stderrText;
    if (message.empty()) message = run.report.error;
    if (message.empty() && runFailed) message = runError;
    run.status = fail("KESTRAL state=" + run.report.state + ": " + message);
  }
  return run;
}

}  // namespace zerin::lookup
