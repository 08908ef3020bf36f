/*
 * Tests showErrorDialog by letting a timeout poll the toplevel windows while the dialog runs its
 * own loop. The callback records the visible dialog's title, text, type, modality, icon and button
 * responses, then answers OK so that showErrorDialog returns. Each case pairs a given text with
 * the text the dialog should show, covering plain ASCII, Korean, an invalid byte and an embedded
 * NUL.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace zerin::platform {
namespace {

// What the dialog on the screen looked like when the test pressed its button.
struct Seen {
  bool found = false;
  std::string title;
  std::string text;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  bool modal = false;
  std::string icon;
  std::vector<GtkWidget*> buttons;
  std::vector<int> responses;  // of the buttons, in order
};

// Walks containers depth-first, so buttons come out in widget order; a button's own children are
// not searched.
void collectButtons(GtkWidget* widget, gpointer data) {
  auto* buttons = static_cast<std::vector<GtkWidget*>*>(data);
  if (GTK_IS_BUTTON(widget)) {
    buttons->push_back(widget);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_foreach(GTK_CONTAINER(widget), collectButtons, data);
  }
}

// Finds the message dialog among the toplevels, notes what it shows and answers it with OK.
gboolean inspectAndPressOk(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    // Only a visible message dialog counts; any other toplevel is passed over.
    if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    GtkWidget* dialog = GTK_WIDGET(l->data);
    seen->found = true;
    seen->title = gtk_window_get_title(GTK_WINDOW(dialog));
    seen->modal = gtk_window_get_modal(GTK_WINDOW(dialog));
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, "message-type", &seen->type, nullptr);
    seen->text = text ? text : "";
    g_free(text);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(dialog));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (GTK_IS_IMAGE(image) && gtk_widget_get_visible(image)) {
      const gchar* name = nullptr;
      gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
      seen->icon = name ? name : "";
    }
    collectButtons(dialog, &seen->buttons);
    for (GtkWidget* b : seen->buttons)
      seen->responses.push_back(gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), b));
    // Answering OK ends gtk_dialog_run inside showErrorDialog, which then destroys the dialog.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    break;
  }
  g_list_free(toplevels);
  // Keeps polling until a dialog appears, and removes itself once it has answered one.
  return seen->found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST(MessageBoxTest, ModalErrorWithOneOkButton) {
  // Skips rather than fails when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  struct Case {
    std::string given;
    std::string shown;
  } cases[] = {
      {"web files missing: stat /x/web/ZERIN.html: No such file or directory",
       "web files missing: stat /x/web/ZERIN.html: No such file or directory"},
      {"주간 통합 관리", "주간 통합 관리"},
      {"bad \xff byte", "bad \uFFFD byte"},
      {std::string("cut\0here", 8), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Seen seen;
    // showErrorDialog blocks in gtk_dialog_run, whose loop is what fires this 50 ms timeout.
    guint poll = g_timeout_add(50, inspectAndPressOk, &seen);
    EXPECT_TRUE(showErrorDialog(c.given));
    // When no dialog was found the poll is still registered and points at this iteration's seen,
    // which is about to go out of scope; removing it stops a later firing.
    if (!seen.found) g_source_remove(poll);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, "ZERIN");
    EXPECT_EQ(seen.text, c.shown);
    EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.icon, "dialog-error");
    EXPECT_EQ(seen.responses, std::vector<int>{GTK_RESPONSE_OK});
  }
}

}  // namespace
}  // namespace zerin::platform
