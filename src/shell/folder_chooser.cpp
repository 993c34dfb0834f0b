/*
 * Asks the user for one path and hands it to a callback. A chooser stores the dialog and the
 * callback in a heap-allocated Pending, passes that as the signal's data and returns at once;
 * on_response later takes it back, runs the callback and releases the dialog. When the view is
 * controlled by automation no dialog is made, and the callback gets an environment variable's
 * value before the chooser returns.
 */
#include "shell/folder_chooser.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "shell/guard.hpp"

namespace veyra::shell {

namespace {

struct Pending {
  GtkFileChooserNative* dialog;
  std::function<void(std::optional<std::string>)> done;
};

// Takes ownership of the Pending, so it must run only once for each one.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    // A choice without a local path gives null here, and the callback then gets nothing, as after
    // a cancel. GTK allocates the string for the caller, hence the copy and then g_free.
    if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = path;
      g_free(path);
    }
  }
  // An exception from the callback stops here, so the unref below still runs.
  guarded("file chooser", [&] { pending->done(std::move(folder)); });
  g_object_unref(pending->dialog);
}

}  // namespace

void choose_folder(WebKitWebView* view, std::function<void(std::optional<std::string>)> done) {
  if (webkit_web_view_is_controlled_by_automation(view)) {
    const char* named = std::getenv(kTestFolderVariable);
    // Unset and empty both count as a cancel.
    done(named && *named ? std::optional<std::string>(named) : std::nullopt);
    return;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // For a view not placed in a window, GTK returns a widget that is no toplevel; the dialog then
  // has no parent.
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      // Export, moving the vault and using another vault all ask through here: the screen that
      // asked says what the folder is for.
      "Choose a folder", parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
  auto* pending = new Pending{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void choose_file(WebKitWebView* view, FileKind kind,
                 std::function<void(std::optional<std::string>)> done) {
  if (webkit_web_view_is_controlled_by_automation(view)) {
    const char* named = std::getenv(kTestFileVariable);
    done(named && *named ? std::optional<std::string>(named) : std::nullopt);
    return;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
  const char* title = kind == FileKind::Photo    ? "Add a photo"
                      : kind == FileKind::Backup ? "Choose a backup"
                                                 : "Choose a file";
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title, parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // FileKind::Any gets no filter, so the dialog shows every file.
  if (kind != FileKind::Any) {
    GtkFileFilter* filter = gtk_file_filter_new();  // the chooser takes it
    if (kind == FileKind::Photo) {
      gtk_file_filter_set_name(filter, "Photos");
      for (const char* type : {"image/jpeg", "image/png", "image/webp", "image/heic", "image/heif"})
        gtk_file_filter_add_mime_type(filter, type);
    } else {
      gtk_file_filter_set_name(filter, "Backups");
      gtk_file_filter_add_pattern(filter, "*.vbak");
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  auto* pending = new Pending{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace veyra::shell
