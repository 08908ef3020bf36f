// ZERIN, the host: serves the interface and its API on loopback and shows it in a native window.

#include <cstdio>

#include "base/clock.h"
#include "platform/message_box.h"
#include "run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = zerin::host::run(args);
  if (result) return 0;
  std::string message = result.error().text();
  zerin::logLine("ZERIN: " + message);
  zerin::platform::showErrorDialog(message);
  return 1;
}
