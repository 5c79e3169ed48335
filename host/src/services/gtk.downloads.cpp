// The save dialog of download.save and print.pdf: GTK's file chooser, opened in the user's
// Downloads folder with the proposed name. VELMORA_TEST_SAVE_FOLDER lets end-to-end tests
// drive it: the dialog still opens, in that folder, and is answered as soon as it is shown
// ("cancel" cancels it instead).

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

#include "services/downloads.hpp"
#include "services/services.hpp"

namespace velmora::services {
namespace {

// Carries the callback through GTK's untyped signal data; allocated when the dialog is made, freed
// in on_response.
struct Pending {
  std::function<void(std::optional<std::filesystem::path>)> chosen;
};

// Finds the window by its role. If none has it the result is null, and the dialog opens without a
// parent.
GtkWindow* main_window() {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    if (g_strcmp0(gtk_window_get_role(window), "main") == 0) found = window;
  }
  // Frees only the list; the windows in it belong to GTK.
  g_list_free(windows);
  return found;
}

std::string downloads_folder() {
  // GLib owns this string, and returns null when no such folder is configured; the home folder
  // then stands in.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return g_get_home_dir();
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  // Takes ownership, so the callback is released when this function ends. The handler must
  // therefore run once per dialog.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::filesystem::path> path;
  // Any other response, such as closing the window, leaves the path empty and counts as cancelled.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = file;
      g_free(file);
    }
  }
  // The file name is read before this, while the chooser still exists, and the callback runs after
  // it, so the dialog is gone before saving starts.
  gtk_widget_destroy(GTK_WIDGET(dialog));
  pending->chosen(std::move(path));
}

void ask_where_to_save(const std::string& name, std::function<void(std::optional<std::filesystem::path>)> chosen) {
  const char* test_folder = std::getenv("VELMORA_TEST_SAVE_FOLDER");
  // An empty variable counts as unset.
  const bool driven = test_folder != nullptr && *test_folder != '\0';
  const bool cancel = driven && g_strcmp0(test_folder, "cancel") == 0;

  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", main_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // GTK asks before an existing file is chosen, since the later write receives just the path.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // The temporary string from downloads_folder lives until this call ends, so its pointer stays
  // valid.
  gtk_file_chooser_set_current_folder(chooser, driven && !cancel ? test_folder : downloads_folder().c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(chosen)});
  if (driven) {
    // Answered once it is on screen, the way a user's click would be.
    g_signal_connect(dialog, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer answer) {
                       // Responding from an idle callback lets the map signal finish first, as the
                       // response destroys the dialog.
                       g_idle_add_full(
                           G_PRIORITY_LOW,
                           [](gpointer data) -> gboolean {
                             auto* pair = static_cast<std::pair<GtkWidget*, gint>*>(data);
                             gtk_dialog_response(GTK_DIALOG(pair->first), pair->second);
                             // Removing the source ends it after one run and triggers the function
                             // that deletes the pair.
                             return G_SOURCE_REMOVE;
                           },
                           new std::pair<GtkWidget*, gint>(widget, GPOINTER_TO_INT(answer)),
                           [](gpointer data) { delete static_cast<std::pair<GtkWidget*, gint>*>(data); });
                     }),
                     GINT_TO_POINTER(cancel ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT));
  }
  // Shown last, so the map handler is connected in time. The function returns at once; the answer
  // arrives through on_response.
  gtk_widget_show(dialog);
}

}  // namespace

void register_downloads(bridge::Registry& registry, const Environment&, PagePrinter printer) {
  register_downloads_with(registry, ask_where_to_save, std::move(printer));
}

}  // namespace velmora::services
