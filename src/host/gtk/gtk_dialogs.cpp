// Message boxes and file choosers, modal to the window that asked for them.
#include <cctype>

#include "host/gtk/gtk_app.h"

namespace ornel::host::gtk {
namespace {

using platform::glib::Ref;
using platform::glib::String;

// Only the OK button counts as yes; Cancel, No and closing the box by other means all give false.
void message_response_cb(GtkDialog* d, gint response, gpointer user) {
  auto* f = static_cast<MessageDone*>(user);
  const bool confirmed = response == GTK_RESPONSE_OK;
  if (*f) {
    // exchange empties the stored callback, so it runs at most once even if response fires again.
    auto call = std::exchange(*f, nullptr);
    call(confirmed);
  }
  // Destroying the box disconnects the handler, whose closure notify then deletes the MessageDone.
  gtk_widget_destroy(GTK_WIDGET(d));
}

using PathsCallback = std::function<void(std::vector<std::filesystem::path>)>;

void file_response_cb(GtkNativeDialog* d, gint response, gpointer) {
  // The dialog's own reference, taken when it was shown, ends with its answer.
  const Ref<GtkNativeDialog> dialog(d);
  // The callback is object data of the dialog and is freed with it; it is used before the Ref
  // above releases the dialog at the end of this function.
  auto* f = static_cast<PathsCallback*>(g_object_get_data(G_OBJECT(d), "ornel-done"));
  std::vector<std::filesystem::path> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The list and each name belong to the caller: every name is wrapped in String and the list
    // itself is freed below.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
    for (GSList* it = files; it != nullptr; it = it->next) {
      const String name(static_cast<gchar*>(it->data));
      paths.emplace_back(name.get());
    }
    g_slist_free(files);
  }
  // A cancelled dialog passes an empty list.
  if (f != nullptr && *f) {
    auto call = std::exchange(*f, nullptr);
    call(std::move(paths));
  }
}

}  // namespace

GtkWindow* GtkApp::parent_of(const std::optional<std::string>& label) const {
  if (!label) return nullptr;
  for (const auto& w : m_windows) {
    if (w->label() == *label && w->alive()) {
      // A view not yet inside a window gives nullptr, and the dialog then has no parent.
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(w->view()));
      return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    }
  }
  return nullptr;
}

void GtkApp::show_message(MessageDialog dialog, MessageDone done) {
  // Posted, so the dialog is always built on the main thread and the call returns before the user
  // answers.
  post_to_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    const GtkMessageType type = dialog.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                                : dialog.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                      : GTK_MESSAGE_INFO;
    // The message goes through "%s", so percent signs in it are shown as they are.
    GtkWidget* box = gtk_message_dialog_new(
        parent_of(dialog.parent),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
    // Ok alone gives one button; YesNo gives No and Yes; any other choice gives Cancel and OK;
    // labels from the dialog replace these defaults.
    const bool two = dialog.buttons != MessageButtons::Ok;
    if (two) {
      const char* no = dialog.buttons == MessageButtons::YesNo ? "_No" : "_Cancel";
      gtk_dialog_add_button(GTK_DIALOG(box),
                            dialog.cancel_label ? dialog.cancel_label->c_str() : no,
                            GTK_RESPONSE_CANCEL);
    }
    const char* yes = dialog.buttons == MessageButtons::YesNo ? "_Yes" : "_OK";
    gtk_dialog_add_button(GTK_DIALOG(box), dialog.ok_label ? dialog.ok_label->c_str() : yes,
                          GTK_RESPONSE_OK);
    // The callback lives on the heap until the signal handler is disconnected, when the closure
    // notify deletes it.
    auto* cb = new MessageDone(std::move(done));
    g_signal_connect_data(
        box, "response", G_CALLBACK(message_response_cb), cb,
        [](gpointer user, GClosure*) { delete static_cast<MessageDone*>(user); }, GConnectFlags{});
    gtk_widget_show(box);
  });
}

void GtkApp::file_dialog(GtkFileChooserAction action, FileDialog dialog,
                         std::function<void(std::vector<std::filesystem::path>)> done) {
  post_to_main([this, action, dialog = std::move(dialog), done = std::move(done)]() mutable {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        dialog.title.c_str(), parent_of(dialog.parent), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    for (const FileFilter& f : dialog.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        // Each letter becomes a bracket class of both cases so the filter ignores case: "Png"
        // gives "*.[pP][nN][gG]", and "mp3" gives "*.[mM][pP]3".
        std::string pattern = "*.";
        for (char c : ext) {
          const auto u = static_cast<unsigned char>(c);
          if (std::isalpha(u) != 0) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    // Several files can be picked only when opening, and only if the dialog asks for it.
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
      gtk_file_chooser_set_select_multiple(chooser, dialog.multiple ? TRUE : FALSE);
    }
    // A save never replaces an existing file without the user's yes.
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    if (dialog.default_path) {
      const auto& p = *dialog.default_path;
      // A save splits the default path: "/tmp/a.txt" opens in /tmp with the name a.txt, while a
      // relative "a.txt" only sets the name; other actions use the whole path as the folder.
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        if (p.has_parent_path() && p.is_absolute()) {
          gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        }
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      } else {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      }
    }
    auto* cb = new PathsCallback(std::move(done));
    // Object data ties the callback to the dialog's life: it is deleted when the dialog is
    // finalized.
    g_object_set_data_full(G_OBJECT(native), "ornel-done", cb,
                           [](gpointer user) { delete static_cast<PathsCallback*>(user); });
    g_signal_connect(native, "response", G_CALLBACK(file_response_cb), nullptr);
    // Showing does not block; file_response_cb delivers the answer later.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

void GtkApp::pick_files(FileDialog dialog, PathsDone done) {
  file_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, std::move(dialog),
              [done = std::move(done)](std::vector<std::filesystem::path> paths) {
                // An empty list, as from a cancel, becomes nullopt.
                if (paths.empty()) return done(std::nullopt);
                done(std::move(paths));
              });
}

void GtkApp::pick_save_path(FileDialog dialog, PathDone done) {
  file_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, std::move(dialog),
              [done = std::move(done)](std::vector<std::filesystem::path> paths) {
                if (paths.empty()) return done(std::nullopt);
                // Save and folder choosers give one path; only the first is passed on.
                done(paths.front());
              });
}

void GtkApp::pick_folder(FileDialog dialog, PathDone done) {
  file_dialog(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(dialog),
              [done = std::move(done)](std::vector<std::filesystem::path> paths) {
                if (paths.empty()) return done(std::nullopt);
                done(paths.front());
              });
}

}  // namespace ornel::host::gtk
