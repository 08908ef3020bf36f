// The window module as a file beside the program, loaded on first need.
#include "platform/module.h"
#include "platform/path.h"
#include "platform/process.h"
#include "window_module.h"

namespace zerin::host {

Result<const WindowModule*> windowModule() {
  auto exe = platform::executablePath();
  if (!exe) return std::unexpected(exe.error().wrap("window module"));
  const std::string path =
      platform::joinPath(platform::dirName(*exe), platform::moduleFileName("zerin-window"));
  auto entry = platform::moduleSymbol(path, "zerinWindowModule");
  if (!entry) return std::unexpected(entry.error().wrap("window module"));
  using Entry = const WindowModule* (*)();
  return reinterpret_cast<Entry>(*entry)();
}

}  // namespace zerin::host
