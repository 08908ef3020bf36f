// The web engine's floor for the start benchmarks: the least a program needs to show a page in a
// WebKitGTK window (a GTK window holding one web view with the engine's default settings), so that
// ZERIN's window and the lookup worker's start can be set beside it. A benchmark tool only: it is
// never installed.
//
//   webkit_floor URL WIDTH HEIGHT      the window's client area WIDTH x HEIGHT pixels

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4 || std::atoi(argv[2]) <= 0 || std::atoi(argv[3]) <= 0) {
    std::fprintf(stderr, "usage: webkit_floor URL WIDTH HEIGHT\n");
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
