// Finding and loading the window module: built into the program.
#include "platform/module.h"
#include "platform/path.h"
#include "platform/process.h"
#include "window_module.h"

namespace zerin::host {

Result<const WindowModule*> windowModule() {
  ZERIN_TRY_ASSIGN(std::string exe, platform::executablePath());
  const std::string path =
      platform::joinPath(platform::dirName(exe), platform::moduleFileName("zerin-window"));
  ZERIN_TRY_ASSIGN(void* entry, platform::moduleSymbol(path, "zerinWindowModule"));
  using Entry = const WindowModule* (*)();
  return reinterpret_cast<Entry>(entry)();
}

}  // namespace zerin::host
