/*
 * Initialises GTK at most once per process, first naming the program after its executable's file
 * unless a program name is already set.
 */
#include "platform/gtk/gtk_init.h"

#include <gtk/gtk.h>

namespace zerin::platform {
namespace {

void nameProgram() {
  if (g_get_prgname()) return;
  if (gchar* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    gchar* base = g_path_get_basename(exe);
    g_set_prgname(base);
    g_free(base);
    g_free(exe);
  }
}

}  // namespace

bool ensureGtk() {
  static const bool kOk = [] {
    nameProgram();
    return gtk_init_check(nullptr, nullptr);
  }();
  return kOk;
}

}  // namespace zerin::platform
