#pragma once
// A top-level native window that embeds a browser view, and the few operations the programs need
// of it: page-callable host functions returning promises, scripts run at document creation,
// navigation, a fixed size, work queued onto the window's thread, and the window's message loop.
//
// One backend is compiled in: GTK + WebKitGTK on Linux, WebView2 on Windows.
//
// Threads: a WebView is created, used and destroyed on one thread, the UI thread, which also runs
// the loop. The only exceptions are dispatch() and the Dispatcher, which any thread may call.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zerin::platform {

struct WebViewOptions {
  bool debug = false;         // developer tools and context menus; off unless true
  std::string dataDirectory;  // the engine's private data (cookies, storage, cache); created as
                              // needed; empty: the engine's shared default location
  bool autofocus = false;     // the window may take the keyboard focus when shown, and the
                              // browser view takes it whenever the window becomes active
  std::string title;          // UTF-8
  int width = 800;            // client area, in pixels
  int height = 600;
  int iconId = 0;  // resource identifier of the window icon on systems that have one; 0 for none
  std::string iconImage;  // the window icon as an encoded image (SVG, PNG) on systems whose
                          // programs carry no icon resources; empty for none
  bool centred = false;   // centre the window on its screen
};

enum class SizeHint { kNone, kMin, kMax, kFixed };

// The native top-level window: an HWND under Win32, a GtkWindow* under GTK.
using NativeWindow = void*;

// A host function callable from the page. It receives the JSON text of the page's argument list
// ("[1,\"a\"]") and returns the JSON text of its result, which resolves the page's promise; an
// error rejects the promise with the error's text. Runs on the UI thread, one call at a time.
using BoundFunction = std::function<Result<std::string>(std::string_view argsJson)>;

// Queues work onto a window's thread; safe to copy and to call from any thread, also after the
// window is gone (the work is then dropped). Queued work runs in the order queued.
class Dispatcher {
 public:
  struct Queue;
  explicit Dispatcher(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  void operator()(std::function<void()> work) const;

 private:
  std::shared_ptr<Queue> queue_;
};

class WebView {
 public:
  // Creates the window with its browser view, shows it and finishes the view's set-up. Returns
  // null when no window or view can be made (no display, no engine).
  static std::unique_ptr<WebView> create(const WebViewOptions& options);

  virtual ~WebView() = default;  // destroys the window if destroy() has not been called

  virtual NativeWindow nativeHandle() = 0;

  // Makes `name` a global function of every document loaded afterwards (and of the current one).
  // Calling it returns a promise settled by `fn`. Fails for a name that is not a JavaScript
  // identifier or is already bound.
  virtual Status bind(std::string_view name, BoundFunction fn) = 0;

  // Runs `script` at the creation of every later document, before the page's own scripts; several
  // scripts run in the order added, after the page functions of bind().
  virtual void addInitScript(std::string_view script) = 0;

  virtual void navigate(std::string_view url) = 0;
  virtual void setSize(int width, int height, SizeHint hint) = 0;

  // Same as dispatcher()(work).
  virtual void dispatch(std::function<void()> work) = 0;
  virtual Dispatcher dispatcher() = 0;

  // Runs the message loop until terminate() is called on the UI thread or the window is closed.
  virtual void run() = 0;
  virtual void terminate() = 0;

  // Closes the window. Later calls do nothing; queued work is dropped from here on.
  virtual void destroy() = 0;
};

// Moves a window far outside every screen and shows it there without activating it; it gets no
// taskbar entry and never takes the focus. Its pages keep running at full rate.
void positionOffScreen(NativeWindow window);

}  // namespace zerin::platform
