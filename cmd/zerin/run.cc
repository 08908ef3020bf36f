#include "run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/app.h"
#include "base/clock.h"
#include "options.h"
#include "paths/paths.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "plaync/native.h"
#include "window.h"

#ifndef ZERIN_BUILD_ROLE
#define ZERIN_BUILD_ROLE "desktop"
#endif

namespace zerin::host {
namespace {

using namespace std::chrono_literals;

Options parseCommandLine(const std::vector<std::string>& args, std::string defaultBaseDir) {
  Options options;
  options.BaseDir = std::move(defaultBaseDir);
  FlagSet flags("zerin");
  defineOptions(flags, options);
  switch (flags.parse(args)) {
    case FlagSet::Outcome::kOk:
      return options;
    case FlagSet::Outcome::kHelp:
      std::fputs(flags.usage().c_str(), stderr);
      std::exit(0);
    case FlagSet::Outcome::kError:
      std::fprintf(stderr, "%s\n%s", flags.problem().c_str(), flags.usage().c_str());
      std::exit(2);
  }
  return options;
}

Status checkInstalled(const std::string& page) {
  struct stat st;
  if (::stat(page.c_str(), &st) != 0) {
    return std::unexpected(fromErrno("stat " + page, errno).wrap("web files missing"));
  }
  return {};
}

[[noreturn]] void waitWithoutEnd() {
  for (;;) ::pause();
}

}  // namespace

Status run(const std::vector<std::string>& args) {
  auto exe = platform::executablePath();
  if (!exe) return std::unexpected(exe.error());
  size_t slash = exe->rfind('/');
  std::string exeDir = slash == std::string::npos ? "." : exe->substr(0, slash);

  Options options = parseCommandLine(args, exeDir);
  if (!options.DataRoot.empty()) ::setenv("ZERIN_DATA_ROOT", options.DataRoot.c_str(), 1);

  const std::string& base = options.BaseDir;
  ZERIN_TRY(checkInstalled(paths::Join(base, "web/ZERIN.html")));

  app::StartOptions start;
  start.Version = kVersion;
  start.BuildRole = ZERIN_BUILD_ROLE;
  start.InitialState = paths::Join(base, "assets/initial_state.json");
  start.ReferenceFile = paths::Join(base, "assets/owner_reference_data.json");
  start.WebRoot = paths::Join(base, "web");
  start.BaseDir = base;
  start.UpdaterPath = paths::Join(base, "ZERIN-UPDATER.exe");
  start.ProcessID = platform::processID();
  start.PlayNC =
      plaync::NewNativeProvider(paths::Join(platform::tempDir(), "ZERIN-PLAYNC-WEBVIEW"));
  auto running = app::Start(std::move(start));
  if (!running) return std::unexpected(running.error());
  // The server outlives this function on purpose: requests still running at the end are
  // abandoned with the process, not torn down under their feet.
  app::Running& r = *running->release();

  if (options.ServeOnly) {
    std::cout << r.URL << std::endl;
    waitWithoutEnd();
  }

  Status shown = showWindow(r.URL, kWindowTitle, r.ExitRequested, options.CI);
  r.Shutdown(4s);
  return shown;
}

}  // namespace zerin::host
