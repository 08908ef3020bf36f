/*
 * Takes the host from its command line to exit: the options are parsed with the executable's
 * directory as the default base directory, the installed page is checked, and the application
 * server is started from files under the base directory. With -serve-only the server's URL is
 * printed and the process then blocks until it is killed. Otherwise the window module shows the
 * URL, along with the validation extension when a -ci-... option is given, and the server is then
 * shut down with a four-second limit, whatever the window's result.
 */
#include "run.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/app.h"
#include "base/clock.h"
#include "base/signal.h"
#include "lookup/client/native.h"
#include "options.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/user_dirs.h"
#include "validation.h"
#include "window_module.h"

namespace zerin::host {
namespace {

using namespace std::chrono_literals;

// The default is stored before parsing, so a -base-dir flag overwrites it and an absent flag
// leaves it.
Options parseCommandLine(const std::vector<std::string>& args, std::string defaultBaseDir) {
  Options options;
  options.baseDir = std::move(defaultBaseDir);
  FlagSet flags("zerin");
  defineOptions(flags, options);
  switch (flags.parse(args)) {
    case FlagSet::Outcome::kOk:
      return options;
    case FlagSet::Outcome::kHelp:
      std::fputs(flags.usage().c_str(), stderr);
      // Help exits with 0. A bad option prints the problem and the usage, then exits with 2.
      std::exit(0);
    case FlagSet::Outcome::kError:
      std::fprintf(stderr, "%s\n%s", flags.problem().c_str(), flags.usage().c_str());
      std::exit(2);
  }
  // Reached only if parse answers a value outside the three outcomes.
  return options;
}

Status checkInstalled(const std::string& page) {
  // Any failure to stat the page, whatever its cause, is reported wrapped as "web files missing".
  if (auto st = platform::realFileSystem().info(page); !st) {
    return std::unexpected(st.error().wrap("web files missing"));
  }
  return {};
}

// Waits on a Signal that nothing raises, so serve-only mode ends only when the process is killed.
[[noreturn]] void waitWithoutEnd() {
  Signal never;
  for (;;) never.wait();
}

}  // namespace

Status run(const std::vector<std::string>& args) {
  auto exe = platform::executablePath();
  if (!exe) return std::unexpected(exe.error());
  Options options = parseCommandLine(args, platform::dirName(*exe));
  // The data root is exported as ZERIN_DATA_ROOT and is also passed in StartOptions below. A
  // failure to set the variable ends the run before anything starts.
  if (!options.dataRoot.empty())
    ZERIN_TRY(platform::setEnvironment("ZERIN_DATA_ROOT", options.dataRoot));

  const std::string& base = options.baseDir;
  // Checked before the server starts, so a missing install fails without opening a port.
  ZERIN_TRY(checkInstalled(platform::joinPath(base, "web/ZERIN.html")));

  app::StartOptions start;
  start.dataRoot = options.dataRoot;
  start.version = kVersion;
  start.buildRole = kBuildRole;
  start.initialState = platform::joinPath(base, "assets/initial_state.json");
  start.referenceFile = platform::joinPath(base, "assets/owner_reference_data.json");
  start.webRoot = platform::joinPath(base, "web");
  start.baseDir = base;
  start.updaterPath = platform::joinPath(base, "ZERIN-UPDATER.exe");
  start.processId = platform::processID();
  start.lookupProvider =
      lookup::newNativeProvider(platform::joinPath(platform::tempDir(), "ZERIN-PLAYNC-WEBVIEW"));
  auto running = app::start(std::move(start));
  if (!running) return std::unexpected(running.error());
  // The server outlives this function on purpose: requests still running at the end are
  // abandoned with the process, not torn down under their feet.
  app::Running& r = *running->release();

  if (options.serveOnly) {
    // std::endl flushes, so a process reading standard output gets the URL at once.
    std::cout << r.url << std::endl;
    waitWithoutEnd();
  }

  // The validation run rides along with the window only when a -ci-... option asks for it.
  std::unique_ptr<WindowExtension> validation = newValidationExtension(options.ci);
  std::vector<WindowExtension*> extensions;
  // The list stays empty when no -ci-... option was given.
  if (validation) extensions.push_back(validation.get());

  auto window = windowModule();
  // A missing window module becomes the result. Shutdown still runs below.
  Status shown = window ? (*window)->showWindow(r.url, kWindowTitle, r.exitRequested, extensions)
                        : Status(std::unexpected(window.error()));
  // Runs after the window returns, whether showing it succeeded or not.
  r.shutdown(4s);
  return shown;
}

}  // namespace zerin::host
