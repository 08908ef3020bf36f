#pragma once
// Everything of the host that needs the window toolkit and the web engine (the window and its web
// view, the window's placement, the error dialog) sits behind this one table. On Linux it is a
// module of its own, "zerin-window.so" beside the program, loaded on the first call of
// windowModule(), so that a host that only serves never maps the toolkit and the engine (their
// libraries alone hold about 40 MB resident). On Windows the table is linked into the program: the
// web engine there is loaded only when a window opens anyway.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/signal.h"

namespace zerin::host {

class WindowExtension;

// What the module offers: showWindow as declared in window.h, showErrorDialog as declared in
// platform/message_box.h.
struct WindowModule {
  Status (*showWindow)(const std::string& url, const std::string& title,
                       std::shared_ptr<const Signal> exitRequested,
                       std::span<WindowExtension* const> extensions);
  bool (*showErrorDialog)(std::string_view text);
};

// The module, loaded once and kept. Fails, where it is a file of its own, with "window module: "
// and the loader's reason ("load <path>: <the system's reason>", platform/module.h) or the
// program path's error. Any thread.
Result<const WindowModule*> windowModule();

}  // namespace zerin::host

// The module's one entry point, found by this name.
extern "C" const zerin::host::WindowModule* zerinWindowModule();
