#pragma once
// A top-level native window that embeds a browser view, and the few operations the programs need
// of it: page-callable host functions returning promises, scripts run at document creation,
// navigation, a fixed size, a picture of what the view shows, work queued onto the window's
// thread, and the window's message loop.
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
  std::string iconImage;    // the window icon as an encoded image (SVG, PNG) on systems whose
                            // programs carry no icon resources; empty for none
  bool centred = false;     // centre the window on its screen
  bool accelerated = true;  // let the engine composite on the GPU where it can; false draws in
                            // software only, which spares a view nobody looks at the graphics
                            // stack (WebKitGTK: about 80 MB less; WebView2 ignores it)
};

enum class SizeHint { kNone, kMin, kMax, kFixed };

// The native top-level window: an HWND under Win32, a GtkWindow* under GTK.
using NativeWindow = void*;

// A host function callable from the page. It receives the JSON text of the page's argument list
// ("[1,\"a\"]") and returns the JSON text of its result, which resolves the page's promise; an
// error rejects the promise with the error's text. Runs on the UI thread, one call at a time.
using BoundFunction = std::function<Result<std::string>(std::string_view argsJson)>;

// The end of a capture (WebView::capturePng), on the UI thread: success once the image is complete
// at its path, or the reason it failed.
using CaptureDone = std::function<void(Status)>;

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

// Whether `name` can name a function the page calls: a plain script identifier (letters, "_", "$",
// and digits after the first character). Both backends check bound names with it.
bool isScriptIdentifier(std::string_view name);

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

  // Starts taking a picture of what the browser view shows now (its visible area, one image pixel
  // per view pixel) and writing it as a PNG file at `path`, whose directory must exist. The image
  // is written under a temporary name in that directory (".zerin-capture-<n>.tmp") and renamed to
  // `path` only when complete, so `path` never holds part of an image; the file is owner-only
  // (0600 where the system has modes).
  //
  // Fails at once, having written nothing, when the capture cannot start: the view is gone, or the
  // temporary file cannot be created ("create capture file: <the system's error>"); a backend adds
  // its own reasons. `done` is then never called. Otherwise returns at once and calls `done`
  // later, exactly once, from the UI thread's loop: with success when the file is in place, or
  // with the failure ("snapshot failed: <the engine's message>", the file system's error, or
  // "CapturePreview HRESULT %08x" on WebView2), the temporary file then removed and `path` left as
  // it was. When the window is destroyed before the capture completes, `done` is not called.
  //
  // Backends: WebKitGTK takes its snapshot of the visible region (webkit_web_view_get_snapshot,
  // WEBKIT_SNAPSHOT_REGION_VISIBLE) and encodes it as PNG; WebView2 writes its preview capture
  // (ICoreWebView2::CapturePreview, PNG format) into a stream on the temporary file
  // (SHCreateStreamOnFileEx) and renames the file when its completion handler reports success.
  virtual Status capturePng(const std::string& path, CaptureDone done) = 0;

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
