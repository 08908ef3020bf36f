// Window placement on GTK 3.
//
// GTK sizes the client area while the rectangles here are the outer frame. The window manager
// publishes the frame's borders in _NET_FRAME_EXTENTS; they differ between the normal and the
// maximised state, so the borders seen last in the normal state convert a requested outer
// rectangle into a client size. Reading the frame from a configure event (the client's root
// position and size) plus those borders keeps a rectangle that is saved and set again from
// drifting by the title bar's height.
//
// The rectangle a window returns to when restored is the one set last (setWindowRect), or the one
// seen last in the normal state after that, as long as the reading can be trusted: readings that
// the window manager sends before it has acted on a rectangle set (the place it first gave the
// window) or on a maximise asked for (the maximised frame, while the state still says normal) are
// not. Otherwise a window that starts maximised would take one of those for its normal place.
//
// The snapshot is written on the UI thread by the window's event handlers and read from any
// thread; `mu_` guards it. GTK itself is only called on the UI thread.

// The contract first: the X11 headers below define macros (Status, None) that clash with it.
#include "platform/window_placement.h"
// clang-format off
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// clang-format on

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/gtk/gtk_init.h"

namespace zerin::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long after a rectangle is set, or a maximise asked for, readings that do not show it done
// are taken for the window manager's earlier answers.
constexpr auto kAnswerWait = 1500ms;

struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

ScreenRect outerOf(const ScreenRect& client, const FrameExtents& e) {
  return {client.left - e.left, client.top - e.top, client.right + e.right,
          client.bottom + e.bottom};
}

ScreenRect clientOf(const ScreenRect& outer, const FrameExtents& e) {
  return {outer.left + e.left, outer.top + e.top, outer.right - e.right, outer.bottom - e.bottom};
}

bool isX11(GdkWindow* w) { return GDK_IS_X11_DISPLAY(gdk_window_get_display(w)); }

bool wmPublishesFrameExtents(GdkWindow* w) {
  return isX11(w) &&
         gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(w),
                                             gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"));
}

// The borders the window manager put around `w`, in GDK's (scaled) pixels; nothing before the
// window manager has said.
std::optional<FrameExtents> publishedExtents(GdkWindow* w) {
  if (!wmPublishesFrameExtents(w)) return std::nullopt;
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(w, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 4 * 4, FALSE, &type, &format,
                        &length, &data)) {
    return std::nullopt;
  }
  std::optional<FrameExtents> out;
  // Items of format 32 arrive as longs, whatever the size of a long.
  if (format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
    const long* v = reinterpret_cast<const long*>(data);
    int scale = std::max(1, gdk_window_get_scale_factor(w));
    out = FrameExtents{static_cast<int>(v[0]) / scale, static_cast<int>(v[1]) / scale,
                       static_cast<int>(v[2]) / scale, static_cast<int>(v[3]) / scale};
  }
  g_free(data);
  return out;
}

// Without the hint a reparenting window manager's frame is found by walking up the window tree;
// without a window manager the frame is the client area.
FrameExtents measuredExtents(GdkWindow* w) {
  if (!isX11(w)) return {};
  GdkRectangle frame;
  gdk_window_get_frame_extents(w, &frame);
  int x = 0, y = 0;
  gdk_window_get_origin(w, &x, &y);
  int width = gdk_window_get_width(w), height = gdk_window_get_height(w);
  return {x - frame.x, frame.x + frame.width - (x + width), y - frame.y,
          frame.y + frame.height - (y + height)};
}

void flush(GtkWindow* window) { gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window))); }

class GtkWindowPlacement final : public WindowPlacement {
 public:
  explicit GtkWindowPlacement(GtkWindow* window)
      : window_(window), x11_(GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    GtkWidget* w = GTK_WIDGET(window_);
    gtk_widget_add_events(w, GDK_PROPERTY_CHANGE_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(w, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(w, "size-allocate", G_CALLBACK(onSizeAllocate), this);
    g_signal_connect(w, "window-state-event", G_CALLBACK(onWindowState), this);
    g_signal_connect(w, "property-notify-event", G_CALLBACK(onProperty), this);
    g_signal_connect(w, "destroy", G_CALLBACK(onDestroy), this);
    readAll();
    waitForFrame();
  }

  ~GtkWindowPlacement() override {
    if (!window_) return;
    g_signal_handlers_disconnect_by_data(window_, this);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }

  bool minimised() const override {
    std::lock_guard lock(mu_);
    return s_.alive && s_.iconified;
  }

  bool maximised() const override {
    std::lock_guard lock(mu_);
    return s_.alive && s_.maximised;
  }

  std::optional<NormalPlacement> placement() const override {
    std::lock_guard lock(mu_);
    if (!s_.alive || !s_.haveClient) return std::nullopt;
    return NormalPlacement{s_.maximised,
                           s_.haveNormal ? s_.normal : outerOf(s_.client, s_.extents)};
  }

  std::optional<ScreenRect> windowRect() const override {
    std::lock_guard lock(mu_);
    if (!s_.alive || !s_.haveClient) return std::nullopt;
    return outerOf(s_.client, s_.extents);
  }

  void show(ShowCommand command) override {
    if (!usable()) return;
    {
      std::lock_guard lock(mu_);
      s_.maximiseAwaitedUntil =
          command == ShowCommand::kMaximise ? Clock::now() + kAnswerWait : Clock::time_point{};
    }
    switch (command) {
      case ShowCommand::kRestore:
        gtk_window_deiconify(window_);
        gtk_window_unmaximize(window_);
        break;
      case ShowCommand::kMaximise:
        gtk_window_deiconify(window_);
        gtk_window_maximize(window_);
        break;
      case ShowCommand::kMinimise:
        gtk_window_iconify(window_);
        break;
    }
    flush(window_);
  }

  void setWindowRect(const ScreenRect& rect) override {
    if (!usable()) return;
    FrameExtents e;
    {
      std::lock_guard lock(mu_);
      e = s_.normalExtents;
      s_.normal = rect;
      s_.haveNormal = true;
      s_.awaitedClient = clientOf(rect, e);
      s_.rectAwaitedUntil = Clock::now() + kAnswerWait;
    }
    // With the default north-west gravity the window manager puts the frame's corner where asked.
    gtk_window_move(window_, rect.left, rect.top);
    gtk_window_resize(window_, std::max(1, rect.width() - e.left - e.right),
                      std::max(1, rect.height() - e.top - e.bottom));
    // GTK would send the new size only at its next layout pass, after a maximise requested next;
    // the window manager would then keep the old size as the one to restore to.
    gtk_container_check_resize(GTK_CONTAINER(window_));
    flush(window_);
  }

  void settle(std::chrono::milliseconds d) override {
    auto until = std::chrono::steady_clock::now() + d;
    if (usable()) flush(window_);
    for (;;) {
      // Only the window system's events: no idle work, no page messages, so nothing re-enters the
      // caller.
      while (GdkEvent* event = gdk_event_get()) {
        gtk_main_do_event(event);
        gdk_event_free(event);
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= until) return;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(5ms, until - now));
    }
  }

 private:
  struct Snapshot {
    bool alive = true;
    bool iconified = false;
    bool maximised = false;
    bool fullscreen = false;
    bool withdrawn = true;
    bool haveClient = false;
    ScreenRect client;           // root position and size of the client area
    FrameExtents extents;        // the borders now
    FrameExtents normalExtents;  // the borders seen last in the normal state
    bool framed = false;         // the window manager has told its borders (or has none)
    bool haveNormal = false;
    ScreenRect normal;  // outer rectangle set, or seen last in the normal state
    // Until these times, normal-state readings may be the window manager's earlier answers: to a
    // rectangle set (unless they show awaitedClient) and to a maximise asked for.
    Clock::time_point rectAwaitedUntil;
    ScreenRect awaitedClient;
    Clock::time_point maximiseAwaitedUntil;
  };

  bool usable() const {
    std::lock_guard lock(mu_);
    return window_ && s_.alive;
  }

  bool normalStateLocked() const {
    return !s_.iconified && !s_.maximised && !s_.fullscreen && !s_.withdrawn;
  }

  void noteNormalLocked() {
    if (!normalStateLocked() || !s_.haveClient) return;
    const auto now = Clock::now();
    if (now < s_.maximiseAwaitedUntil) return;
    if (now < s_.rectAwaitedUntil) {
      if (s_.client != s_.awaitedClient) return;
      s_.rectAwaitedUntil = {};  // the window manager has acted on it
    }
    s_.normal = outerOf(s_.client, s_.normalExtents);
    s_.haveNormal = true;
  }

  void setStateLocked(GdkWindowState st) {
    s_.iconified = st & GDK_WINDOW_STATE_ICONIFIED;
    s_.maximised = st & GDK_WINDOW_STATE_MAXIMIZED;
    s_.fullscreen = st & GDK_WINDOW_STATE_FULLSCREEN;
    s_.withdrawn = st & GDK_WINDOW_STATE_WITHDRAWN;
  }

  void setExtentsLocked(const FrameExtents& e) {
    s_.extents = e;
    s_.framed = true;
    if (normalStateLocked()) s_.normalExtents = e;
  }

  // Where the compositor draws the decorations and places the window (Wayland), the client size
  // GTK keeps, shadows left out, is the size a later resize sets; the position stays unknown.
  ScreenRect compositedClient() {
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return {0, 0, width, height};
  }

  // The whole state as the window system has it now.
  void readAll() {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!g) return;
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    ScreenRect client{x, y, x + gdk_window_get_width(g), y + gdk_window_get_height(g)};
    if (!x11_) client = compositedClient();
    GdkWindowState st = gdk_window_get_state(g);
    std::optional<FrameExtents> published = publishedExtents(g);
    bool waitForHint = wmPublishesFrameExtents(g) && !published;
    std::lock_guard lock(mu_);
    s_.client = client;
    s_.haveClient = true;
    setStateLocked(st);
    if (published) {
      setExtentsLocked(*published);
    } else if (!waitForHint && !s_.withdrawn) {
      setExtentsLocked(measuredExtents(g));
    }
    noteNormalLocked();
  }

  // Handles the window system's events until the window is mapped and framed.
  void waitForFrame() {
    auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mu_);
        if (!s_.alive || (s_.framed && !s_.withdrawn)) break;
      }
      settle(10ms);
      if (usable()) readAll();
    }
  }

  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto* self = static_cast<GtkWindowPlacement*>(data);
    if (!self->x11_) return FALSE;
    std::lock_guard lock(self->mu_);
    self->s_.client = {e->x, e->y, e->x + e->width, e->y + e->height};
    self->s_.haveClient = true;
    self->noteNormalLocked();
    return FALSE;
  }

  static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
    auto* self = static_cast<GtkWindowPlacement*>(data);
    if (self->x11_) return;
    ScreenRect client = self->compositedClient();
    std::lock_guard lock(self->mu_);
    self->s_.client = client;
    self->s_.haveClient = true;
    self->noteNormalLocked();
  }

  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* self = static_cast<GtkWindowPlacement*>(data);
    std::lock_guard lock(self->mu_);
    self->setStateLocked(e->new_window_state);
    if (self->s_.maximised) self->s_.maximiseAwaitedUntil = {};
    return FALSE;
  }

  static gboolean onProperty(GtkWidget*, GdkEventProperty* e, gpointer data) {
    auto* self = static_cast<GtkWindowPlacement*>(data);
    if (e->atom != gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) return FALSE;
    std::optional<FrameExtents> extents = publishedExtents(e->window);
    if (!extents) return FALSE;
    std::lock_guard lock(self->mu_);
    self->setExtentsLocked(*extents);
    self->noteNormalLocked();
    return FALSE;
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowPlacement*>(data);
    std::lock_guard lock(self->mu_);
    self->s_.alive = false;
  }

  GtkWindow* window_;  // cleared by GLib when the window is finalised
  const bool x11_;     // else a compositor (Wayland) places the window and draws its frame
  mutable std::mutex mu_;
  Snapshot s_;
};

long overlap(const GdkRectangle& a, const ScreenRect& b) {
  long w = std::min(a.x + a.width, b.right) - std::max(a.x, b.left);
  long h = std::min(a.y + a.height, b.bottom) - std::max(a.y, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared gap between two rectangles; 0 when they touch or overlap.
long long gap(const GdkRectangle& a, const ScreenRect& b) {
  long long dx = std::max({0LL, static_cast<long long>(a.x) - b.right,
                           static_cast<long long>(b.left) - (a.x + a.width)});
  long long dy = std::max({0LL, static_cast<long long>(a.y) - b.bottom,
                           static_cast<long long>(b.top) - (a.y + a.height)});
  return dx * dx + dy * dy;
}

}  // namespace

std::unique_ptr<WindowPlacement> WindowPlacement::attach(NativeWindow window) {
  if (!window) return nullptr;
  return std::make_unique<GtkWindowPlacement>(GTK_WINDOW(window));
}

std::optional<ScreenRect> monitorWorkArea(const ScreenRect& rect) {
  if (!ensureGtk()) return std::nullopt;
  GdkDisplay* display = gdk_display_get_default();
  int n = display ? gdk_display_get_n_monitors(display) : 0;
  GdkMonitor* best = nullptr;
  long bestOverlap = 0;
  long long bestGap = 0;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    long o = overlap(g, rect);
    long long d = gap(g, rect);
    if (!best || o > bestOverlap || (o == 0 && bestOverlap == 0 && d < bestGap)) {
      best = m;
      bestOverlap = o;
      bestGap = d;
    }
  }
  if (!best) return std::nullopt;
  GdkRectangle work;
  gdk_monitor_get_workarea(best, &work);
  return ScreenRect{work.x, work.y, work.x + work.width, work.y + work.height};
}

}  // namespace zerin::platform
