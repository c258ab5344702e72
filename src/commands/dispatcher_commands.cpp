/*
 * Handles the editor page's commands about itself and its window as synchronous handlers that read
 * their arguments with Args and either reply or fail with a message. report_build keeps three
 * things under the Updates lock: each window's loaded build, the latest reported build, and the
 * build each window was last told about. It then rebuilds menus and sends update events after the
 * lock is released. report_editor_version stores cleaned version fields, save_file_as writes only
 * a file chosen in the dialog and records it as the window's document, and app_update_offer hands
 * the pending update offer to the page once, with localized texts. find_build_id and
 * clean_reported are the parsers these handlers use.
 */
#include "commands/dispatcher_commands.h"

#include <algorithm>

#include "commands/args.h"
#include "core/atomic_file.h"
#include "core/language.h"
#include "core/locked.h"
#include "core/paths.h"
#include "core/strings.h"
#include "shell/connectivity.h"
#include "shell/desktop_env.h"
#include "shell/desktop_hooks.h"
#include "shell/downloads.h"
#include "shell/recent_writes.h"
#include "shell/recents.h"
#include "shell/settings.h"
#include "shell/states.h"
#include "ui/editor_reset.h"

namespace ornel::commands {
namespace {

constexpr std::string_view kNotChosen = "the file was not chosen in this window's save dialog";
// The failure text when the required version does not pass clean_reported.
constexpr std::string_view kInvalidVersion = "versione non valida";

bool is_build_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_';
}

// After trim_unicode, accepts 1 to 40 characters of letters, digits, '-', '.' and '_'. For
// example, " a1.b-2 " gives "a1.b-2", while an empty text or one with a space inside gives none.
std::optional<std::string> valid_build_id(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty() || trimmed.size() > 40) return std::nullopt;
  if (!std::all_of(trimmed.begin(), trimmed.end(), is_build_char)) return std::nullopt;
  return std::string(trimmed);
}

// ---- report_build ----

bool outdated(const UpdatesData& data, const std::string& label) {
  // A window is outdated only when it has reported a build, a latest build is known, and the two
  // differ, so a window that never reported is never outdated.
  const auto it = data.window_builds.find(label);
  return it != data.window_builds.end() && data.latest_build && it->second != *data.latest_build;
}

// Sorted so that lists taken before and after a change compare equal exactly when the same windows
// are outdated, whatever order the map iterates in.
std::vector<std::string> outdated_windows(const UpdatesData& data) {
  std::vector<std::string> labels;
  for (const auto& [label, build] : data.window_builds) {
    if (outdated(data, label)) labels.push_back(label);
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

// What a window is told: the build it loaded, the latest build, and whether they differ. Either
// text is empty when not known.
struct BuildStatus {
  std::optional<std::string> loaded;
  std::optional<std::string> available;
  bool update_available = false;
};

BuildStatus build_status(const UpdatesData& data, const std::string& label) {
  BuildStatus status;
  if (const auto it = data.window_builds.find(label); it != data.window_builds.end()) {
    status.loaded = it->second;
  }
  status.available = data.latest_build;
  status.update_available = outdated(data, label);
  return status;
}

// A missing text becomes null rather than an empty string.
OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// Builds the script run in a window: it dispatches a CustomEvent whose detail holds "available"
// then "loaded", each a text or null, in the order OrderedJson keeps.
std::string update_event_script(const BuildStatus& status) {
  OrderedJson detail;
  detail["available"] = optional_text(status.available);
  detail["loaded"] = optional_text(status.loaded);
  return "window.dispatchEvent(new CustomEvent(\"ornel-desktop-update-available\", { detail: " +
         dump_compact(detail) + " }));";
}

host::IpcResult report_build(host::App& app, const host::Invocation& call) {
  const std::string label = call.label;
  auto updates = command_state<Updates>(app, "Updates", call.command);
  if (!updates) return fail(updates.error());
  auto html = Args(call).text("loadedHtml");
  if (!html) return fail(html.error());

  BuildStatus reply_status;
  bool changed = false;
  // The other windows to notify, with their status, collected under the lock and used only after
  // it is released.
  std::vector<std::pair<std::string, BuildStatus>> to_tell;
  {
    auto guard = (*updates)->data.lock();
    if (!guard) return fail(std::string(kPoisonedTask));
    UpdatesData& data = **guard;
    // The outdated list before the update, kept so the code can tell whether this report changed
    // which windows are outdated.
    const auto before = outdated_windows(data);
    // A found build becomes both this window's build and the latest build, so the most recent
    // report sets the latest. If A and B loaded "x" and B now reports "y", A becomes outdated.
    // With no build in the HTML, nothing is stored.
    if (const auto build = find_build_id(*html)) {
      data.window_builds[label] = *build;
      data.latest_build = *build;
    }
    // Menus are rebuilt only when the outdated set changed, so not when a window re-reports the
    // build it already had.
    changed = before != outdated_windows(data);
    reply_status = build_status(data, label);
    if (data.latest_build) {
      for (const std::string& other : outdated_windows(data)) {
        // notified_builds holds the build each window was last told about; a new window gets an
        // empty entry. It is set before queueing, so each window is told once per latest build: a
        // second report of "y" sends A nothing.
        auto& told = data.notified_builds[other];
        if (told == *data.latest_build) continue;
        told = *data.latest_build;
        to_tell.emplace_back(other, build_status(data, other));
      }
    }
  }
  // The lock's scope has ended here, so the menu hook and the window scripts run with the updates
  // data unlocked.
  if (changed) {
    if (const auto& rebuild = desktop_hooks(app).rebuild_menus) rebuild(app);
  }
  for (const auto& [other, status] : to_tell) {
    // A window that no longer exists is skipped, and the script's result is ignored.
    if (host::WindowPtr window = app.window(other))
      (void)window->eval_script(update_event_script(status));
  }
  Json out;
  out["loaded"] = reply_status.loaded ? Json(*reply_status.loaded) : Json(nullptr);
  out["available"] = reply_status.available ? Json(*reply_status.available) : Json(nullptr);
  out["updateAvailable"] = reply_status.update_available;
  return reply(std::move(out));
}

// ---- report_editor_version ----

void keep_valid(std::optional<std::string>& field, const std::optional<std::string>& argument,
                std::size_t max, std::string_view extra) {
  // Only a present argument that passes clean_reported replaces the field. An absent or rejected
  // one keeps the value stored earlier; for example, a buildTime containing a space leaves the old
  // build_time.
  if (!argument) return;
  if (auto cleaned = clean_reported(*argument, max, extra)) field = std::move(*cleaned);
}

host::IpcResult report_editor_version(host::App& app, const host::Invocation& call) {
  auto editor_version = command_state<EditorVersion>(app, "EditorVersion", call.command);
  if (!editor_version) return fail(editor_version.error());
  const Args args(call);
  auto version = args.text("version");
  if (!version) return fail(version.error());
  auto radaee = args.opt_text("radaee");
  if (!radaee) return fail(radaee.error());
  auto build_time = args.opt_text("buildTime");
  if (!build_time) return fail(build_time.error());
  auto build_id = args.opt_text("buildId");
  if (!build_id) return fail(build_id.error());

  // The version is required and checked before the lock is taken, so a bad version fails with
  // nothing stored.
  auto cleaned = clean_reported(*version, 32, ".-_+");
  if (!cleaned) return fail(std::string(kInvalidVersion));
  auto guard = (*editor_version)->data.lock();
  if (!guard) return fail(std::string(kPoisonedTask));
  EditorVersionData& data = **guard;
  data.version = std::move(*cleaned);
  keep_valid(data.radaee, *radaee, 32, ".-_+");
  keep_valid(data.build_time, *build_time, 40, "-:.TZ+");
  // A 40-character all-hex id is shortened to its first 8 characters. Any other id that passes (up
  // to 64 letters, digits, '.', '-' or '_') is stored whole, and a failing id keeps the old one.
  if (*build_id) {
    if (auto id = clean_reported(**build_id, 64, ".-_")) {
      const bool full_hash = id->size() == 40 && std::all_of(id->begin(), id->end(), [](char c) {
                               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                             });
      data.build_id = full_hash ? id->substr(0, 8) : *id;
    }
  }
  return reply();
}

// ---- report_offline_copy, connectivity_state ----

host::IpcResult report_offline_copy(host::App&, const host::Invocation& call) {
  auto available = Args(call).flag("available");
  if (!available) return fail(available.error());
  set_offline_copy_marker(*available);
  return reply();
}

host::IpcResult connectivity_state(host::App& app, const host::Invocation&) {
  const auto state = connectivity_snapshot();
  // With no snapshot yet, a check is started through the hook when one is set and the reply is
  // empty. The state is replied only once a snapshot exists.
  if (!state) {
    if (const auto& check = desktop_hooks(app).spawn_connectivity_check) check(app);
    return reply();
  }
  // connectivity_json gives text, which is parsed here into the reply value.
  return reply(Json::parse(connectivity_json(*state)));
}

// ---- save_file_as ----

host::IpcResult save_file_as(host::App& app, const host::Invocation& call) {
  auto window = calling_window(app, call);
  if (!window) return fail(window.error());
  const Args args(call);
  auto path = args.text("path");
  if (!path) return fail(path.error());
  auto base64 = args.text("base64");
  if (!base64) return fail(base64.error());
  auto documents = command_state<Documents>(app, "Documents", call.command);
  if (!documents) return fail(documents.error());

  // Path and size are checked before the dialog check. check_save_path may give a target that
  // differs from the chosen path, and that difference decides the overwrite rule below.
  auto target = check_save_path(*path);
  if (!target) return fail(target.error());
  auto bytes = check_save_size(*base64);
  if (!bytes) return fail(bytes.error());
  // Only a file the user picked in this window's save dialog; the dialog asked before
  // replacing it. A name that got ".pdf" added was not what the dialog confirmed, so it
  // never replaces an existing file.
  const fs::path chosen{*path};
  if (!app.chosen_in_save_dialog(call.label, chosen)) return fail(std::string(kNotChosen));
  remember_download(app.states(), *target);
  AtomicWriteOptions options;
  options.overwrite = *target == chosen ? Overwrite::Replace : Overwrite::Refuse;
  if (auto written = write_atomic(*target, *bytes, options); !written) {
    return fail(written.error());
  }
  {
    auto guard = (*documents)->windows.lock();
    if (!guard) return fail(std::string(kLockPoisoned));
    // operator[] adds an entry for a window that has none. Both the path and the loaded path
    // become the new target, so the window's document is now the saved file.
    DocumentEntry& entry = (**guard)[call.label];
    entry.path = *target;
    entry.loaded_path = *target;
  }
  // The saved file joins the recent list in the desktop data dir, and the callback rebuilds menus
  // through the hook when one is set.
  remember_recent(app.state<Recents>(), desktop_data_dir(), recent_from_path(*target), [&app] {
    if (const auto& rebuild = desktop_hooks(app).rebuild_menus) rebuild(app);
  });
  return reply();
}

// ---- close_window ----

host::IpcResult close_window(host::App& app, const host::Invocation& call) {
  auto window = calling_window(app, call);
  if (!window) return fail(window.error());
  auto close_state = command_state<WindowCloseState>(app, "WindowCloseState", call.command);
  if (!close_state) return fail(close_state.error());
  {
    // The label goes into the closing set before the close is requested, so it is already there
    // when the window starts closing.
    auto guard = (*close_state)->closing.lock();
    if (!guard) return fail(std::string(kLockPoisoned));
    (*guard)->insert(call.label);
  }
  if (auto closed = (*window)->request_close(); !closed) return fail(closed.error());
  return reply();
}

// ---- zoom_on_open ----

host::IpcResult zoom_on_open(host::App&, const host::Invocation&) {
  const ViewPrefs prefs = load_view_prefs(desktop_data_dir());
  Zoom zoom = prefs.last_zoom;
  // A FitPage or FitWidth open setting overrides the last zoom, using 0 as the value for those
  // modes. Any other setting reopens at the last zoom.
  if (prefs.open_zoom == OpenZoom::FitPage) zoom = Zoom{Zoom::Mode::FitPage, 0};
  if (prefs.open_zoom == OpenZoom::FitWidth) zoom = Zoom{Zoom::Mode::FitWidth, 0};
  // zoom_to_json's result is turned into the reply value by way of its text.
  return reply(Json::parse(zoom_to_json(zoom).dump()));
}

// ---- app_update_offer ----

constexpr Localized kOfferTitle = {
    "È disponibile Ornel PDF Editor {}", "Ornel PDF Editor {} is available",
    "Ornel PDF Editor {} est disponible", "Ornel PDF Editor {} ist verfügbar",
    "Ornel PDF Editor {} está disponible"};
constexpr Localized kOfferQuestion = {
    "Vuoi scaricare l'aggiornamento e avviare l'installazione?",
    "Do you want to download the update and start the installation?",
    "Voulez-vous télécharger la mise à jour et lancer l’installation ?",
    "Möchten Sie das Update herunterladen und die Installation starten?",
    "¿Quieres descargar la actualización e iniciar la instalación?"};
constexpr Localized kOfferInstall = {"Scarica e installa", "Download and install",
                                     "Télécharger et installer", "Herunterladen und installieren",
                                     "Descargar e instalar"};
constexpr Localized kOfferLater = {"Più tardi", "Later", "Plus tard", "Später", "Más tarde"};
constexpr Localized kOfferDownloading = {
    "Download dell'aggiornamento in corso…", "Downloading the update…",
    "Téléchargement de la mise à jour…", "Update wird heruntergeladen…",
    "Descargando la actualización…"};
constexpr Localized kOfferStarted = {
    "Installazione avviata: segui le istruzioni di Windows. Ornel verrà chiuso per aggiornarlo.",
    "Installation started: follow the Windows instructions. Ornel will be closed to update it.",
    "Installation lancée : suivez les instructions de Windows. Ornel sera fermé pour être mis à "
    "jour.",
    "Installation gestartet: Folgen Sie den Anweisungen von Windows. Ornel wird zum "
    "Aktualisieren geschlossen.",
    "Instalación iniciada: sigue las instrucciones de Windows. Ornel se cerrará para "
    "actualizarlo."};
// Sent with its "{}" left in place; only the title's placeholder is filled by app_update_offer.
constexpr Localized kOfferFailed = {"Aggiornamento non riuscito: {}", "Update failed: {}",
                                    "Échec de la mise à jour : {}", "Update fehlgeschlagen: {}",
                                    "No se pudo actualizar: {}"};
constexpr Localized kOfferClose = {"Chiudi", "Close", "Fermer", "Schließen", "Cerrar"};

host::IpcResult app_update_offer(host::App& app, const host::Invocation&) {
  auto* update = app.state<AppUpdate>();
  // Four cases give an empty reply rather than a failure: no AppUpdate state, a poisoned lock, no
  // offer, or an offer already handed over.
  if (update == nullptr) return reply();
  std::string version;
  std::optional<std::uint32_t> build;
  {
    auto guard = update->data.lock();
    if (!guard) return reply();
    AppUpdateData& data = **guard;
    if (!data.offer || data.handed_to_editor) return reply();
    // Marked before replying, so the offer reaches the page once; a second call, from any window,
    // gets an empty reply.
    data.handed_to_editor = true;
    version = data.offer->version;
    build = data.offer->build;
  }
  // The texts are built after the lock is released, from the copied version and build.
  const LanguageIndex language = ui_language();
  Json texts;
  texts["title"] = replace_all(localized(kOfferTitle, language), "{}", version);
  texts["question"] = localized(kOfferQuestion, language);
  texts["install"] = localized(kOfferInstall, language);
  texts["later"] = localized(kOfferLater, language);
  texts["downloading"] = localized(kOfferDownloading, language);
  texts["started"] = localized(kOfferStarted, language);
  texts["failed"] = localized(kOfferFailed, language);
  texts["close"] = localized(kOfferClose, language);
  Json out;
  out["version"] = version;
  out["build"] = build ? Json(*build) : Json(nullptr);
  out["texts"] = std::move(texts);
  return reply(std::move(out));
}

}  // namespace

std::optional<std::string> find_build_id(std::string_view html) {
  // The comment form is tried first; for example, "<!--build_v_abc123-->" gives "abc123". A
  // comment whose text fails valid_build_id falls through to the data search instead of ending it.
  constexpr std::string_view kComment = "<!--build_v_";
  if (const auto at = html.find(kComment); at != std::string_view::npos) {
    const std::size_t from = at + kComment.size();
    if (const auto end = html.find("-->", from); end != std::string_view::npos) {
      if (auto id = valid_build_id(html.substr(from, end - from))) return id;
    }
  }
  // The backslash-escaped form is searched before the plain one. The id ends at the next quote or
  // backslash, so \"b\":\"build-v-42\" gives "42".
  constexpr std::string_view kEscaped = R"(\"b\":\"build-v-)";
  constexpr std::string_view kPlain = R"("b":"build-v-)";
  std::size_t from = std::string_view::npos;
  if (const auto at = html.find(kEscaped); at != std::string_view::npos) {
    from = at + kEscaped.size();
  } else if (const auto plain = html.find(kPlain); plain != std::string_view::npos) {
    from = plain + kPlain.size();
  }
  if (from == std::string_view::npos) return std::nullopt;
  // No closing quote or backslash after the prefix means no id.
  const auto end = html.find_first_of("\"\\", from);
  if (end == std::string_view::npos) return std::nullopt;
  return valid_build_id(html.substr(from, end - from));
}

// After trim_unicode, a byte passes if it is an ASCII letter or digit or appears in extra. So "
// 1.2.3 " with ".-_+" gives "1.2.3", while "1.2 beta" gives none because of its space.
std::optional<std::string> clean_reported(std::string_view text, std::size_t max,
                                          std::string_view extra) {
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty() || trimmed.size() > max) return std::nullopt;
  for (char c : trimmed) {
    // The < 128 test limits letters and digits to ASCII, whatever isalnum reports for other bytes.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 128) {
      continue;
    }
    if (extra.find(c) == std::string_view::npos) return std::nullopt;
  }
  return std::string(trimmed);
}

// Maps each command name to its handler; all eight are registered as synchronous.
std::vector<CommandRow> dispatcher_commands() {
  return {
      sync_command("report_build", report_build),
      sync_command("report_editor_version", report_editor_version),
      sync_command("report_offline_copy", report_offline_copy),
      sync_command("connectivity_state", connectivity_state),
      sync_command("save_file_as", save_file_as),
      sync_command("close_window", close_window),
      sync_command("zoom_on_open", zoom_on_open),
      sync_command("app_update_offer", app_update_offer),
  };
}

}  // namespace ornel::commands
