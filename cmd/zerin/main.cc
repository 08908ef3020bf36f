// ZERIN, the host: serves the interface and its API on loopback and shows it in a native window.

#include <cstdio>

#include "base/clock.h"
#include "platform/process.h"
#include "run.h"
#include "window_module.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = zerin::platform::commandLineArguments(argc, argv);
  auto result = zerin::host::run(args);
  if (result) return 0;
  std::string message = result.error().text();
  zerin::logLine("ZERIN: " + message);
  // The dialog comes with the window module; without it the line on standard error is all there is.
  if (auto window = zerin::host::windowModule()) (*window)->showErrorDialog(message);
  return 1;
}
