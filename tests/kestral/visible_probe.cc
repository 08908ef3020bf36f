// Test harness: one probe run with the window shown on screen (Visible), which the worker's command
// line never allows, and a picture of the screen as the run ends, to see what the page looked like.
//
//   visible_probe NAME PROFILE_URL DATA_PATH PNG
// Prints the report as JSON on standard output; exits 0 on success, 1 otherwise.

#include <gtk/gtk.h>

#include <iostream>
#include <string>

#include "lookup/worker/probe.h"

namespace {

struct Capture {
  std::string png;
  GdkPixbuf* last = nullptr;
  int width = 0;
  int height = 0;
  int windowX = -1;
  int windowY = -1;
};

// The picture is taken repeatedly while the loop runs; the last one shows the page during the
// worker's linger after its final report.
gboolean capture(gpointer data) {
  auto* c = static_cast<Capture*>(data);
  GdkWindow* root = gdk_get_default_root_window();
  c->width = gdk_window_get_width(root);
  c->height = gdk_window_get_height(root);
  if (GdkPixbuf* p = gdk_pixbuf_get_from_window(root, 0, 0, c->width, c->height)) {
    if (c->last) g_object_unref(c->last);
    c->last = p;
  }
  for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (gtk_widget_get_mapped(GTK_WIDGET(w)) && gtk_window_get_title(w)) {
      gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w)), &c->windowX, &c->windowY);
    }
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: visible_probe NAME PROFILE_URL DATA_PATH PNG\n";
    return 2;
  }
  gtk_init(&argc, &argv);
  zerin::lookup::Options o;
  o.name = argv[1];
  o.server = "트리니엘";
  o.serverId = "2003";
  o.race = "2";
  o.raceName = "마족";
  o.profileUrl = argv[2];
  o.dataPath = argv[3];
  o.timeoutSeconds = 30;
  o.visible = true;

  Capture c;
  c.png = argv[4];
  guint timer = g_timeout_add(500, capture, &c);
  zerin::lookup::RunOutcome out = zerin::lookup::run(o);
  g_source_remove(timer);
  if (c.last) {
    gdk_pixbuf_save(c.last, c.png.c_str(), "png", nullptr, nullptr);
    g_object_unref(c.last);
  }
  std::cout << zerin::json::writeRecord(out.report, zerin::json::Style::kIndented) << "\n";
  std::cerr << "screen " << c.width << "x" << c.height << ", window at " << c.windowX << ","
            << c.windowY << "\n";
  if (out.error) std::cerr << out.error->text() << "\n";
  return out.report.ok && !out.error ? 0 : 1;
}
