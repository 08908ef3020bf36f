#pragma once
// The window part of the host lives in a module of its own ("zerin-window" beside the program), so
// that a host that only serves never loads the window toolkit and the web engine: their libraries
// alone hold about 40 MB of resident memory. The module is loaded on the first call of
// windowModule() and stays loaded.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/signal.h"
#include "options.h"

namespace zerin::host {

// What the module offers; both functions as declared in window.h and platform/message_box.h.
struct WindowModule {
  Status (*showWindow)(const std::string& url, const std::string& title,
                       std::shared_ptr<const Signal> exitRequested, const nativeCIOptions& ci);
  bool (*showErrorDialog)(std::string_view text);
};

// The module beside the running program. Fails with moduleSymbol's messages (platform/module.h),
// or with the executable path's. Any thread.
Result<const WindowModule*> windowModule();

}  // namespace zerin::host

// The module's one entry point, found by name.
extern "C" const zerin::host::WindowModule* zerinWindowModule();
