// The start-up failure dialog.
#include "platform/gtk/start_failure_dialog.hpp"

#include <gtk/gtk.h>

namespace zoplin::platform::gtk {
namespace {

// Builds a modal error dialog, blocks in its own loop until it is answered and maps the response
// to a choice; moving the store is left to the caller. The response id is positive because GTK's
// predefined ones are negative, so the two can't be confused.
constexpr int kMoveAside = 1;

}  // namespace

StartFailureChoice show_start_failure(const std::string& error, const std::string& data_dir,
                                      bool offer_move_aside) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", kStartFailureTitle);
  gtk_window_set_title(GTK_WINDOW(dialog), kStartFailureTitle);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  std::string text = error + "\n\nData folder: " + data_dir;
  if (offer_move_aside)
    text +=
        "\n\nThe store zoplin.db is not a database Zoplin can read. Zoplin can keep it in that "
        "folder as zoplin.db.broken-<date> (nothing is deleted) and start with a new one.";
  // The text goes in as an argument, so a percent sign in the error or the path isn't read as a
  // format.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE);
  if (offer_move_aside) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Move it aside and start again", kMoveAside);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kMoveAside);
  }
  const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Gone from the screen before the program goes on (or ends).
  while (gtk_events_pending()) gtk_main_iteration();
  // Closing the window or pressing Escape gives another response and so counts as quit.
  return answer == kMoveAside ? StartFailureChoice::move_store_aside : StartFailureChoice::quit;
}

}  // namespace zoplin::platform::gtk
