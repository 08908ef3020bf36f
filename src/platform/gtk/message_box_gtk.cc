#include <gtk/gtk.h>

#include <string>

#include "base/text.h"
#include "platform/gtk/gtk_init.h"
#include "platform/message_box.h"

namespace zerin::platform {

bool showErrorDialog(std::string_view text) {
  if (!ensureGtk()) return false;
  // GTK refuses invalid UTF-8, which shows with replacement characters; a text holding a NUL
  // character has no form the dialog can take and shows as an empty message.
  std::string message = text.find('\0') == std::string_view::npos ? toValidUtf8(text) : "";
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "ZERIN");
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  // Message dialogs no longer show their type's icon by themselves; the error icon is the point.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(icon);
  // Setting an image makes the dialog untyped; it stays an error for assistive technologies.
  g_object_set(dialog, "message-type", GTK_MESSAGE_ERROR, nullptr);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace zerin::platform
