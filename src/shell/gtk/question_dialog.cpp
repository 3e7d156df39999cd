#include "shell/gtk/question_dialog.h"

namespace brevault::gtk {

void RunQuestionDialog(GtkWindow* parent, const std::string& title, const std::string& message) {
  const bool hasTitle = !title.empty();
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", hasTitle ? title.c_str() : message.c_str());
  // The title heads the message as well: without decorations (or on some desktops) the window
  // title is not shown at all.
  if (hasTitle) {
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  }
  // One button that is both the default (Enter) and the cancel answer (Escape closes the dialog).
  gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace brevault::gtk
