// The open-file dialog on Linux: a GtkFileChooserDialog run modally on the
// calling thread. GTK is initialised here when the shell has not done it yet.
#include "platform/file_dialog.h"

#include <gtk/gtk.h>

namespace vontre::platform {

std::optional<std::string> pick_file(const std::string& title) {
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;  // no display to show a dialog on
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = file;
      g_free(file);
    }
  }
  gtk_widget_destroy(dialog);
  // Let the window disappear now rather than at the next turn of a loop that may not run.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return chosen;
}

}  // namespace vontre::platform
