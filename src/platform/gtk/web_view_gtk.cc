// The web-view window on GTK 3 with WebKitGTK.
//
// Page functions: each bound name becomes a document-start script that posts {name, args} to one
// script message handler registered with reply, so WebKit itself hands the page a promise and
// settles it with our reply. Work from other threads goes through a locked queue drained by one
// idle source on the default main context (g_idle_add is safe to call from any thread; invoking the
// context directly from a thread that does not own it would run the work on the wrong thread).
//
// Captures: the temporary file is made before the snapshot is asked for, so a directory that
// cannot take the image fails the call itself; the snapshot's callback encodes the image, writes
// and renames the file, and reports through the caller's completion while the window lives.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "platform/atomic_write.h"
#include "platform/file_system.h"
#include "platform/gtk/gtk_init.h"
#include "platform/path.h"
#include "platform/web_view.h"

namespace zerin::platform {

// Work waiting for the UI thread, shared by the window and by every Dispatcher and pending idle
// source; the mutex guards all four fields.
struct Dispatcher::Queue {
  std::mutex mu;
  std::deque<std::function<void()>> items;
  // True while an idle source is pending, so a burst of posts adds only one source.
  bool scheduled = false;
  // Once set, new work is refused and the drain stops before the next item.
  bool closed = false;

  void close() {
    std::lock_guard lock(mu);
    closed = true;
    items.clear();
  }
};

namespace {

// The script message handler's name, used in the handler's registration, its signal detail and
// every bound function's script.
constexpr char kBridgeHandler[] = "__zerinBridge";

gboolean drainQueue(gpointer data) {
  // data is a heap copy of the shared pointer, so the queue outlives the window if needed;
  // freeQueueRef deletes that copy when the source goes.
  auto& queue = *static_cast<std::shared_ptr<Dispatcher::Queue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(queue->mu);
    // Cleared under the lock before the swap, so work posted while this batch runs schedules a
    // fresh idle source instead of being stranded.
    queue->scheduled = false;
    batch.swap(queue->items);
  }
  for (auto& work : batch) {
    {
      std::lock_guard lock(queue->mu);
      // Checked before each item because an item may destroy the window, which closes the queue.
      if (queue->closed) break;  // the window went away inside an earlier item
    }
    // An exception from one item is logged and the rest of the batch still runs.
    try {
      work();
    } catch (const std::exception& e) {
      g_warning("dispatched work failed: %s", e.what());
    } catch (...) {
      g_warning("dispatched work failed");
    }
  }
  // One-shot: the next post schedules a new source.
  return G_SOURCE_REMOVE;
}

void freeQueueRef(gpointer data) { delete static_cast<std::shared_ptr<Dispatcher::Queue>*>(data); }

// An icon from encoded image bytes; null when no image loader takes them.
GdkPixbuf* decodeIcon(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* icon = nullptr;
  // The loader owns the decoded image, so it is referenced before the loader is released; on a
  // failed write the loader is still closed before release.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon;
}

// One capture under way: owned by the snapshot's callback.
struct CaptureRequest {
  // The final path, which receives the file by rename once the image is written.
  std::string path;
  OpenFile file;  // the temporary file, open for writing
  CaptureDone done;
  std::shared_ptr<Dispatcher::Queue> window;  // closed once the window is gone
};

// Cairo's stream writer: appends each chunk to the string and never reports an error.
cairo_status_t appendBytes(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

Result<std::string> encodePng(cairo_surface_t* surface) {
  std::string png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendBytes, &png);
  if (status != CAIRO_STATUS_SUCCESS) {
    return fail(std::string("encode capture: ") + cairo_status_to_string(status));
  }
  return png;
}

// Writes the image into the request's temporary file and moves it to its path; on failure the
// temporary file is gone.
Status storeCapture(CaptureRequest& r, cairo_surface_t* surface) {
  FileSystem& fs = realFileSystem();
  Result<std::string> png = encodePng(surface);
  if (!png) {
    (void)fs.close(r.file);
    (void)fs.remove(r.file.path);
    return fail(png.error());
  }
  return finishTemp(fs, r.file, 0600, *png, r.path, MoveRule::kReplace);
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  // The request was allocated by capturePng and is freed here on every path.
  std::unique_ptr<CaptureRequest> r(static_cast<CaptureRequest*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  Status stored;
  if (surface) {
    stored = storeCapture(*r, surface);
    cairo_surface_destroy(surface);
  } else {
    // On failure the temporary file is closed and removed, leaving the target untouched.
    stored = fail(std::string("snapshot failed: ") + (error ? error->message : "no image"));
    (void)realFileSystem().close(r->file);
    (void)realFileSystem().remove(r->file.path);
  }
  if (error) g_error_free(error);
  {
    std::lock_guard lock(r->window->mu);
    // The file is stored or removed regardless, but the completion is not called once the window
    // is gone, since it may refer to it.
    if (r->window->closed) return;
  }
  if (r->done) r->done(stored);
}

class GtkWebView final : public WebView {
 public:
  // The queue exists from construction so dispatcher() works even before init succeeds.
  GtkWebView() : queue_(std::make_shared<Dispatcher::Queue>()) {}
  ~GtkWebView() override { destroy(); }

  bool init(const WebViewOptions& o) {
    ucm_ = webkit_user_content_manager_new();
    // Registering with reply makes postMessage in the page return a promise that onBridgeMessage
    // settles.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            ucm_, kBridgeHandler, nullptr)) {
      return false;
    }
    // The signal detail is the handler's name, so only messages to that handler arrive here.
    g_signal_connect(ucm_,
                     (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(onBridgeMessage), this);

    WebKitWebContext* context = nullptr;
    if (!o.dataDirectory.empty()) {
      std::string cache = o.dataDirectory + "/Cache";
      // Both the data and the cache directories sit under dataDirectory; without one, WebKit's
      // default context is used.
      WebKitWebsiteDataManager* data =
          webkit_website_data_manager_new("base-data-directory", o.dataDirectory.c_str(),
                                          "base-cache-directory", cache.c_str(), nullptr);
      context = webkit_web_context_new_with_website_data_manager(data);
      g_object_unref(data);
    }
    // When there is no context, the property list ends at the nullptr put in place of its name, so
    // the trailing context and nullptr are ignored.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm_,
                                              context ? "web-context" : nullptr, context, nullptr));
    // The view holds its own reference to the context.
    if (context) g_object_unref(context);
    if (!view) return false;
    view_ = WEBKIT_WEB_VIEW(view);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, o.debug);
    if (!o.accelerated) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // Returning TRUE from the handler swallows the context menu, so it shows only in debug.
    if (!o.debug) g_signal_connect(view_, "context-menu", G_CALLBACK(suppressMenu), nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), o.width, o.height);
    // Without autofocus the window takes no focus at all, even when shown.
    gtk_window_set_accept_focus(GTK_WINDOW(window_), o.autofocus);
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), o.autofocus);
    if (o.centred) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    if (!o.iconImage.empty()) {
      if (GdkPixbuf* icon = decodeIcon(o.iconImage)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(icon);
      }
    }
    g_signal_connect(window_, "destroy", G_CALLBACK(onWindowDestroyed), this);
    // With autofocus, each time the window gains focus it passes it on to the view.
    if (o.autofocus) g_signal_connect(window_, "focus-in-event", G_CALLBACK(onWindowActive), this);
    gtk_container_add(GTK_CONTAINER(window_), view);
    gtk_widget_show_all(window_);
    if (o.autofocus) gtk_widget_grab_focus(view);
    return true;
  }

  NativeWindow nativeHandle() override { return window_; }

  // Each bound name becomes a global page function; the page's arguments reach fn as the JSON text
  // of the argument array, e.g. [1,"가",{"x":true}].
  Status bind(std::string_view name, BoundFunction fn) override {
    if (!isScriptIdentifier(name)) return fail("bind: invalid function name " + std::string(name));
    std::string key(name);
    // A second bind of the same name fails and keeps the first function.
    if (bindings_.contains(key)) return fail("bind: function " + key + " already bound");
    bindings_.emplace(key, std::move(fn));
    // The name is an identifier, so it can stand in a string literal as it is.
    std::string js = "(function(){var n='" + key + "';var h=window.webkit.messageHandlers." +
                     kBridgeHandler +
                     ";window[n]=function(){var a;try{a=JSON.stringify(Array.prototype.slice."
                     "call(arguments));}catch(e){return Promise.reject(e);}"
                     "return h.postMessage({name:n,args:a});};})();";
    // The init script covers every document loaded from now on; the evaluation below reaches the
    // document already shown.
    addInitScript(js);
    if (view_) {
      webkit_web_view_evaluate_javascript(view_, js.c_str(), js.size(), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
    return {};
  }

  void addInitScript(std::string_view script) override {
    // Before init, or after destroy, init scripts are dropped silently.
    if (!ucm_) return;
    std::string text(script);
    WebKitUserScript* s =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm_, s);
    webkit_user_script_unref(s);
  }

  void navigate(std::string_view url) override {
    if (view_) webkit_web_view_load_uri(view_, std::string(url).c_str());
  }

  void setSize(int width, int height, SizeHint hint) override {
    if (!window_) return;
    GtkWindow* w = GTK_WINDOW(window_);
    // Fixed: the view's size request stops the window shrinking below the size, and resizing is
    // turned off.
    if (hint == SizeHint::kFixed) {
      gtk_window_set_resizable(w, FALSE);
      gtk_window_set_default_size(w, width, height);
      gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
      gtk_window_resize(w, width, height);
      return;
    }
    gtk_window_set_resizable(w, TRUE);
    // -1 clears any size request left from an earlier fixed size.
    gtk_widget_set_size_request(GTK_WIDGET(view_), -1, -1);
    if (hint == SizeHint::kNone) {
      gtk_window_resize(w, width, height);
      return;
    }
    // Both min and max are filled, but only the flag chosen counts: kMin of 400x300 stops the
    // window going smaller than 400x300, kMax stops it going larger. The window itself is not
    // resized.
    GdkGeometry g{};
    g.min_width = g.max_width = width;
    g.min_height = g.max_height = height;
    gtk_window_set_geometry_hints(w, nullptr, &g,
                                  hint == SizeHint::kMin ? GDK_HINT_MIN_SIZE : GDK_HINT_MAX_SIZE);
  }

  Status capturePng(const std::string& path, CaptureDone done) override {
    if (!view_) return fail("web view unavailable");
    // The temporary file sits in the target's directory, so a missing directory fails here, before
    // any snapshot, and the completion is never called.
    auto file = realFileSystem().createUnique(dirName(path), ".zerin-capture-", ".tmp", 0600);
    if (!file) return fail(file.error().wrap("create capture file"));
    // Ownership of the request passes to onSnapshot; the window's queue lets that callback tell
    // whether the window still exists.
    auto* request = new CaptureRequest{path, *file, std::move(done), queue_};
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, onSnapshot, request);
    return {};
  }

  // Same path as a Dispatcher, so work posted from the UI thread also waits for the idle source.
  void dispatch(std::function<void()> work) override { dispatcher()(std::move(work)); }
  Dispatcher dispatcher() override { return Dispatcher(queue_); }

  void run() override {
    if (window_) gtk_main();
  }

  void terminate() override {
    // Quitting only from inside a running loop; outside one this is a no-op.
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  // Safe to call more than once: the destroy handler clears window_ and view_, and ucm_ is cleared
  // here.
  void destroy() override {
    queue_->close();
    if (window_) gtk_widget_destroy(window_);  // onWindowDestroyed clears window_ and view_
    if (ucm_) {
      // Disconnected so bridge messages can no longer reach this object once it is gone.
      g_signal_handlers_disconnect_by_data(ucm_, this);
      g_object_unref(ucm_);
      ucm_ = nullptr;
    }
  }

 private:
  static gboolean suppressMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                               gpointer) {
    return TRUE;
  }

  static gboolean onWindowActive(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (self->view_) gtk_widget_grab_focus(GTK_WIDGET(self->view_));
    // FALSE lets the window's default focus handling run as well.
    return FALSE;
  }

  // Runs whether the window is closed by the user or by destroy; closing the queue drops pending
  // work and terminate ends run().
  static void onWindowDestroyed(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->queue_->close();
    self->terminate();
  }

  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<GtkWebView*>(data);
    std::string name = property(message, "name");
    std::string args = property(message, "args");
    // A missing or non-string name reads as empty, which is never a valid identifier, so it lands
    // here.
    auto it = self->bindings_.find(name);
    if (it == self->bindings_.end()) {
      webkit_script_message_reply_return_error_message(reply, "no such host function");
      return TRUE;
    }
    // The default stands for a thrown value that is not a std::exception, which the bare catch
    // below leaves as it is.
    Result<std::string> result = fail("host function failed");
    try {
      result = it->second(args);
    } catch (const std::exception& e) {
      result = fail(std::string("host function failed: ") + e.what());
    } catch (...) {
    }
    if (!result) {
      webkit_script_message_reply_return_error_message(reply, result.error().text().c_str());
      return TRUE;
    }
    // The host's result must be JSON text: "true" settles the promise with true, "1" with 1.
    JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), result->c_str());
    if (!value) {
      webkit_script_message_reply_return_error_message(reply, "host function result is not JSON");
      return TRUE;
    }
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    // TRUE tells WebKit the reply has been handled.
    return TRUE;
  }

  static std::string property(JSCValue* object, const char* name) {
    // Anything that is not an object, or a property that is not a string, reads as empty.
    if (!jsc_value_is_object(object)) return {};
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::string out;
    if (v && jsc_value_is_string(v)) {
      char* s = jsc_value_to_string(v);
      out = s ? s : "";
      g_free(s);
    }
    if (v) g_object_unref(v);
    return out;
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  std::map<std::string, BoundFunction> bindings_;
  std::shared_ptr<Dispatcher::Queue> queue_;
};

}  // namespace

// Callable from any thread; work after close is dropped without notice.
void Dispatcher::operator()(std::function<void()> work) const {
  std::lock_guard lock(queue_->mu);
  if (queue_->closed) return;
  queue_->items.push_back(std::move(work));
  // A pending source will take this item too, so only the first post since the last drain adds a
  // source.
  if (queue_->scheduled) return;
  queue_->scheduled = true;
  // Each idle source holds its own reference to the queue, released by freeQueueRef.
  g_idle_add_full(G_PRIORITY_DEFAULT, drainQueue, new std::shared_ptr<Queue>(queue_), freeQueueRef);
}

std::unique_ptr<WebView> WebView::create(const WebViewOptions& options) {
  // Null when there is no display or the window cannot be built.
  if (!ensureGtk()) return nullptr;
  auto view = std::make_unique<GtkWebView>();
  if (!view->init(options)) return nullptr;
  return view;
}

void positionOffScreen(NativeWindow native) {
  if (!native) return;
  GtkWindow* w = GTK_WINDOW(native);
  // A window manager would pull an ordinary window back onto the screen, so the window is
  // unmanaged (override-redirect) while it is unmapped and mapped again where it should be.
  gtk_widget_hide(GTK_WIDGET(w));
  // The window then takes no focus and stays out of the taskbar and pager.
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  // Only a realised window has a GdkWindow to mark; otherwise the flag is skipped.
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w)))
    gdk_window_set_override_redirect(g, TRUE);
  // Far outside any monitor, yet the window is mapped, so its page still counts as visible.
  gtk_window_move(w, -32000, -32000);
  gtk_widget_show(GTK_WIDGET(w));
}

}  // namespace zerin::platform
