// The process side of NativeProvider: session and attempt directories, finding and checking the
// worker program, and running it once per attempt.

#include "plaync/native.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/text.h"
#include "json/record.h"
#include "platform/process.h"
#include "plaync/servers.h"

namespace zerin::plaync {
namespace {

namespace fs = std::filesystem;

// Reports are a few kilobytes; anything near this is not a report.
constexpr size_t kMaxReportSize = 16 << 20;

// Nanoseconds since the Unix epoch on the system clock; appended to session and attempt directory
// names so two of them from the same process and number still differ.
int64_t unixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The variable with surrounding space trimmed, or empty when unset; an all-space value also comes
// back empty, so callers treat it as unset.
std::string envTrimmed(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(trimSpace(v)) : std::string();
}

// Builds an Error from a filesystem error code with the context "<op> <path>", for example "mkdir
// <dir>".
Error fsError(std::string_view op, const fs::path& path, const std::error_code& ec) {
  return fromErrno(std::string(op) + " " + path.string(), ec.value());
}

// Creates `dir` and its missing parents, each new level with owner-only access.
Status makeDirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  // Parents are made first, so a fresh a/b/c creates a, then a/b, then a/b/c; the parent_path() !=
  // dir test stops the recursion at a root whose parent is itself.
  if (dir.has_parent_path() && dir.parent_path() != dir) ZERIN_TRY(makeDirs(dir.parent_path()));
  if (!fs::create_directory(dir, ec) && ec) {
    // Another process may have created the directory between the check and the create; that counts
    // as success.
    if (fs::is_directory(dir)) return {};
    return fail(fsError("mkdir", dir, ec));
  }
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail(fsError("chmod", dir, ec));
  return {};
}

// Reads the whole file in 16 KiB chunks and fails once more than kMaxReportSize (16 MiB) has
// accumulated, so a report of exactly 16 MiB is still accepted.
Result<std::string> readReport(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(fromErrno("open " + path, errno));
  std::string text;
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, n);
    if (text.size() > kMaxReportSize) {
      std::fclose(f);
      return fail("read " + path + ": report larger than 16 MiB");
    }
  }
  bool bad = std::ferror(f);
  // errno is saved before fclose, which may overwrite it.
  int err = errno;
  std::fclose(f);
  if (bad) return fail(fromErrno("read " + path, err));
  return text;
}

// Decodes into `out`, which keeps whatever was decoded before a failure.
Status decodeReport(std::string_view text, liveprobe::Result& out) {
  // A syntax error fails here with `out` untouched; only fromValue can leave it partly filled.
  auto value = json::read(text);
  if (!value) return fail(value.error().reason);
  return json::fromValue(*value, out);
}

}  // namespace

std::unique_ptr<NativeProvider> NewNativeProvider(std::string_view dir) {
  // For pid 4242 the directory is "<dir>/session-4242-<nanos>"; the nanoseconds keep a later
  // process that reuses the pid out of an old session.
  std::string session =
      "session-" + std::to_string(platform::processID()) + "-" + std::to_string(unixNanos());
  return std::unique_ptr<NativeProvider>(new NativeProvider((fs::path(dir) / session).string()));
}

void configureWorkerCommand(platform::ProcessSpec& spec) { spec.hidden = true; }

Result<std::string> NativeProvider::workerPath() const {
  // A set but blank ZERIN_KESTRAL falls through to the file beside the host program.
  if (std::string fromEnv = envTrimmed("ZERIN_KESTRAL"); !fromEnv.empty()) return fromEnv;
  auto self = platform::executablePath();
  if (!self) return fail(self.error().wrap("resolve ZERIN executable"));
  return (fs::path(*self).parent_path() / platform::workerProgramFileName()).string();
}

Status NativeProvider::Health(std::stop_token) {
  std::string path = ZERIN_TRY(workerPath());
  std::error_code ec;
  // The non-throwing overloads are used so every filesystem failure becomes an Error rather than
  // an exception.
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    // When status reports no error yet the file is absent, a not-found code is supplied so the
    // message always names a cause.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return fail(fsError("stat", path, ec).wrap("KESTRAL unavailable at " + path));
  }
  if (fs::is_directory(st)) return fail("KESTRAL is invalid: " + path);
  auto size = fs::file_size(path, ec);
  // file_size follows symlinks, so a link is judged by its target; a 4096-byte file fails against
  // kMinWorkerSize of 262144.
  if (ec || size < static_cast<uintmax_t>(kMinWorkerSize))
    return fail("KESTRAL is invalid: " + path);
  return {};
}

workerRun NativeProvider::runWorker(std::stop_token stop, std::string_view name,
                                    std::string_view server, std::string_view expectedJob,
                                    std::string_view serverID, std::string_view race,
                                    std::string_view raceName, int attempt) {
  workerRun run;
  auto worker = workerPath();
  if (!worker) return {{}, fail(worker.error())};
  std::error_code ec;
  // Only existence is checked here; the directory and size tests are Health's alone.
  if (!fs::exists(*worker, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return {{}, fail(fsError("stat", *worker, ec).wrap("KESTRAL unavailable at " + *worker))};
  }

  // Each attempt gets a fresh directory such as <root>/<server>/<name>/attempt-2-<nanos>, so a
  // retry never reads an earlier attempt's report or reuses its data path.
  fs::path dir = fs::path(root_) / safe(server) / safe(name) /
                 ("attempt-" + std::to_string(attempt) + "-" + std::to_string(unixNanos()));
  // A directory failure ends the attempt before any process starts, with an empty report.
  if (auto made = makeDirs(dir); !made) return {{}, made};
  std::string reportPath = (dir / "result.json").string();
  std::string dataPath = (dir / "webview2").string();

  platform::ProcessSpec spec;
  spec.program = *worker;
  spec.args = {
      "--name=" + std::string(name),
      "--job=" + std::string(expectedJob),
      "--server=" + std::string(server),
      "--server-id=" + std::string(serverID),
      "--race=" + std::string(race),
      "--race-name=" + std::string(raceName),
      "--data-path=" + dataPath,
      "--output=" + reportPath,
      "--timeout=120",
  };
  if (std::string profile = envTrimmed("ZERIN_CI_PLAYNC_PROFILE_URL"); !profile.empty())
    spec.args.push_back("--profile-url=" + profile);
  // Marks the process environment as the host's child.
  spec.extraEnv = {"ZERIN_KESTRAL_CHILD=1"};
  configureWorkerCommand(spec);

  auto outcome = platform::runProcess(stop, spec);
  // Stderr exists only when the process ran; a start failure leaves it empty.
  std::string stderrText = outcome ? std::string(trimSpace(outcome->stderrText)) : "";
  // Absent for exit code 0; otherwise the exit status, the kill, or the failure to start.
  std::string runError;
  if (!outcome)
    runError = outcome.error().text();
  else
    runError = outcome->describe();
  // A run that failed to start, exited nonzero or was killed counts as failed.
  bool runFailed = !outcome || !outcome->success();

  // The report is read even after a failed run, since a worker may write one describing its
  // failure.
  auto text = readReport(reportPath);
  if (!text) {
    // Without a report, a failed run's message joins the exit description, the read error and
    // stderr; a clean exit without a report gets only the read error.
    if (runFailed) {
      return {{},
              fail("KESTRAL failed: " + runError + "; report missing: " + text.error().text() +
                   "; stderr: " + stderrText)};
    }
    return {{}, fail(text.error().wrap("KESTRAL report missing"))};
  }
  // A decode failure returns whatever part of the report was filled in together with the error.
  if (auto decoded = decodeReport(*text, run.report); !decoded) {
    run.status = fail(decoded.error().wrap("decode KESTRAL report"));
    return run;
  }
  // A failed process whose report says OK is still an error.
  if (runFailed || !run.report.OK) {
    std::string message = stderrText;
    // Message preference is trimmed stderr, then the report's Error, then the exit description
    // only if the process failed; exit 0, OK false and empty stderr give "KESTRAL state=<State>:
    // <Error>".
    if (message.empty()) message = run.report.Error;
    if (message.empty() && runFailed) message = runError;
    run.status = fail("KESTRAL state=" + run.report.State + ": " + message);
  }
  return run;
}

}  // namespace zerin::plaync
