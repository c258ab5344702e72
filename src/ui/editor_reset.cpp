/*
 * Resets the editor's stored web data after the user confirms a warning dialog. perform_reset
 * first unloads every editor page by navigating it to the local start page, and removes the
 * offline-copy marker. It then clears the website data that all windows share. When that finishes,
 * it reloads each editor window through the given callback or, without one, through the start
 * thread that picks the editor or the unreachable page. This order ensures no page is using the
 * data while it is cleared.
 */
#include "ui/editor_reset.h"

#include <memory>
#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/log.h"
#include "host/local_url.h"
#include "shell/editor_window.h"
#include "shell/window_start.h"

namespace ornel {
namespace {

constexpr std::string_view kResetTag = "help.reset";

constexpr Localized kTitle = {"Reimposta Ornel PDF", "Reset Ornel PDF", "Réinitialiser Ornel PDF",
                              "Ornel PDF zurücksetzen", "Restablecer Ornel PDF"};
constexpr Localized kResetButton = {"Reimposta", "Reset", "Réinitialiser", "Zurücksetzen",
                                    "Restablecer"};
constexpr Localized kCancelButton = {"Annulla", "Cancel", "Annuler", "Abbrechen", "Cancelar"};
constexpr Localized kMessage = {
    "Vengono cancellati cache, dati salvati e accesso di Ornel in questa app, poi l'editor viene "
    "ricaricato. Dovrai rifare il login.\n\nLe modifiche non salvate andranno perse. I file sul "
    "disco e in Ornel non vengono toccati.",
    "The cache, saved data and Ornel sign-in in this app are cleared, then the editor is "
    "reloaded. You will need to sign in again.\n\nUnsaved changes will be lost. Files on disk "
    "and in Ornel are not affected.",
    "Le cache, les données enregistrées et la connexion à Ornel de cette application sont "
    "effacés, puis l’éditeur est rechargé. Vous devrez vous reconnecter.\n\nLes modifications "
    "non enregistrées seront perdues. Les fichiers sur le disque et dans Ornel ne sont pas "
    "touchés.",
    "Cache, gespeicherte Daten und die Ornel-Anmeldung dieser App werden gelöscht, dann wird der "
    "Editor neu geladen. Sie müssen sich erneut anmelden.\n\nNicht gespeicherte Änderungen gehen "
    "verloren. Dateien auf dem Datenträger und in Ornel bleiben unberührt.",
    "Se borran la caché, los datos guardados y el inicio de sesión de Ornel en esta aplicación, "
    "y se vuelve a cargar el editor. Tendrás que volver a iniciar sesión.\n\nLos cambios sin "
    "guardar se perderán. Los archivos del disco y de Ornel no se modifican.",
};

// A reload callback receives every recorded label, even of windows closed since; without one, only
// windows still open get a start thread.
void reload_editor_windows(host::App& app, const std::vector<std::string>& labels,
                           const ReloadWindow& reload) {
  for (const std::string& label : labels) {
    if (reload) {
      reload(app, label);
    } else if (app.window(label)) {
      spawn_window_thread(app, label);
    }
  }
}

}  // namespace

// Does nothing when no marker path was set. File-system errors land in ec and are ignored, so a
// failed removal or creation leaves things as they were.
void set_offline_copy_marker(bool present) {
  const auto path = offline_copy_marker_path();
  if (!path) return;
  std::error_code ec;
  if (!present) {
    // Removes the marker itself, never what a link put in its place points to.
    fs::remove(*path, ec);
    return;
  }
  // symlink_status checks the entry itself: any existing file, directory or link, even a dangling
  // one, counts as present and is left alone.
  if (fs::symlink_status(*path, ec).type() != fs::file_type::not_found) return;
  fs::create_directories(path->parent_path(), ec);
  AtomicWriteOptions options;
  // Refuse prevents overwriting a file created in the meantime. The marker is written empty,
  // because only its existence counts.
  options.overwrite = Overwrite::Refuse;
  (void)replace_file(*path, std::string_view(), options);
}

// The OK button carries the reset label and Cancel the cancel label, in the given language.
host::MessageDialog reset_confirmation(LanguageIndex language) {
  host::MessageDialog dialog;
  dialog.kind = host::MessageKind::Warning;
  dialog.buttons = host::MessageButtons::OkCancel;
  dialog.title = std::string(localized(kTitle, language));
  dialog.message = std::string(localized(kMessage, language));
  dialog.ok_label = std::string(localized(kResetButton, language));
  dialog.cancel_label = std::string(localized(kCancelButton, language));
  return dialog;
}

void confirm_reset(host::App& app, ReloadWindow reload) {
  // The dialog answers later through this callback, which passes the user's choice on to
  // perform_reset.
  app.show_message(reset_confirmation(ui_language()),
                   [&app, reload = std::move(reload)](bool confirmed) {
                     perform_reset(app, confirmed, reload);
                   });
}

void perform_reset(host::App& app, bool confirmed, ReloadWindow reload) {
  if (!confirmed) return;
  const std::string start = host::local_page_url("avvio");
  // The marker is removed before the reload, so the start threads find no offline copy and show
  // the unreachable page when the host does not answer.
  set_offline_copy_marker(false);
  std::vector<std::string> labels;
  for (const EditorWindowInfo& info : list_editor_windows(app)) {
    labels.push_back(info.label);
    // Every editor page is unloaded before its data goes.
    if (host::WindowPtr window = app.window(info.label)) (void)window->navigate(start);
  }
  // All windows share one profile: with none open there is nothing to clear through.
  if (app.windows().empty()) return;
  app.clear_website_data([&app, labels = std::move(labels),
                          reload = std::move(reload)](std::expected<void, std::string> cleared) {
    // A failed clear is logged, but the windows are still reloaded, so none is left on the start
    // page.
    if (!cleared) log_menu_failure(kResetTag, cleared.error());
    reload_editor_windows(app, labels, reload);
  });
}

}  // namespace ornel
