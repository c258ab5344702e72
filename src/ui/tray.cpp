/*
 * Builds the notification-area icon and its menu, and routes its clicks. ensure_tray reads the
 * ReceivedPdfs notify and background switches: an icon that already exists is only shown or
 * hidden, and a new one is created only when both switches are on, with on_tray_menu_event as its
 * menu handler. apply_received_settings stores the switches and folders, posts ensure_tray to the
 * main thread and hands the start at sign-in to a detached thread. quit_app sets the quitting flag
 * before it closes any window.
 */
#include "ui/tray.h"

#include "shell/window_events.h"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "access/app_context.h"
#include "core/language.h"
#include "core/log.h"
#include "shell/desktop_hooks.h"
#include "shell/editor_window.h"
#include "shell/run_events.h"
#include "shell/states.h"
#include "shell/window_list.h"

namespace ornel {
namespace {

// A menu item's id, which on_tray_menu_event compares click ids against, and its label in each UI
// language.
struct TrayItem {
  std::string_view id;
  Localized label;
};

constexpr TrayItem kOpen = {"tray.open",
                            {"Apri Ornel PDF", "Open Ornel PDF", "Ouvrir Ornel PDF",
                             "Ornel PDF öffnen", "Abrir Ornel PDF"}};
constexpr TrayItem kCloud = {"tray.cloud",
                             {"Ornel in cloud ↗", "Ornel in the cloud ↗", "Ornel dans le cloud ↗",
                              "Ornel in der Cloud ↗", "Ornel en la nube ↗"}};
constexpr TrayItem kAbout = {
    "tray.about", {"Informazioni...", "About...", "À propos...", "Info...", "Acerca de..."}};
constexpr TrayItem kQuit = {"tray.quit", {"Esci", "Quit", "Quitter", "Beenden", "Salir"}};

constexpr Localized kTooltip = {"Ornel PDF Editor: avvisa quando arriva un PDF",
                                "Ornel PDF Editor: notifies you when a PDF arrives",
                                "Ornel PDF Editor : vous avertit quand un PDF arrive",
                                "Ornel PDF Editor: meldet eingehende PDFs",
                                "Ornel PDF Editor: avisa cuando llega un PDF"};

// Tag under which failures of the icon itself and of the Open item are logged; the Cloud and About
// items log under their own ids.
constexpr std::string_view kTrayTag = "area di notifica";

// Turns a TrayItem into a plain menu item labelled in the current UI language.
host::MenuEntry item(const TrayItem& t) {
  host::MenuEntry entry;
  entry.kind = host::MenuEntryKind::Item;
  entry.id = std::string(t.id);
  // The labels carry no mnemonic: a literal "&" would be read as one.
  for (const char c : localized(t.label)) {
    entry.label += c;
    // For example, "A & B" becomes "A && B".
    if (c == '&') entry.label += '&';
  }
  return entry;
}

// True only when the ReceivedPdfs state exists and both its notify and background switches are on.
bool background_wanted(host::App& app) {
  const ReceivedPdfs* received = app.state<ReceivedPdfs>();
  return received != nullptr && received->notify.load() && received->background.load();
}

// Brings a window back for the Open item; a failure is only logged.
void show_main_window_logged(host::App& app) {
  if (auto shown = show_main_window(app); !shown) log_menu_failure(kTrayTag, shown.error());
}

}  // namespace

// The order is Open, Cloud, About, a separator, then Quit; update_tray_language installs this same
// list again.
std::vector<host::MenuEntry> tray_menu() {
  host::MenuEntry separator;
  separator.kind = host::MenuEntryKind::Separator;
  return {item(kOpen), item(kCloud), item(kAbout), separator, item(kQuit)};
}

std::string_view tray_tooltip() { return localized(kTooltip); }

// An existing icon is never recreated, only shown or hidden to follow the switches. With no icon
// and the switches off, nothing is made. A creation failure is logged and not retried here.
void ensure_tray(host::App& app) {
  const bool wanted = background_wanted(app);
  if (host::TrayPtr tray = app.tray_by_id(kTrayId)) {
    (void)tray->set_visible(wanted);
    return;
  }
  if (!wanted) return;
  host::TrayOptions options;
  options.id = std::string(kTrayId);
  options.tooltip = std::string(tray_tooltip());
  options.menu = tray_menu();
  // The lambda captures nothing; the host passes the App in at each click.
  options.on_menu = [](host::App& a, std::string_view id) { on_tray_menu_event(a, id); };
  if (auto made = app.create_tray(std::move(options)); !made)
    log_menu_failure(kTrayTag, made.error());
}

void update_tray_language(host::App& app) {
  if (host::TrayPtr tray = app.tray_by_id(kTrayId)) {
    (void)tray->set_menu(tray_menu());
    (void)tray->set_tooltip(tray_tooltip());
  }
}

// Dispatches on the clicked item's id; an id that matches no item does nothing.
void on_tray_menu_event(host::App& app, std::string_view id) {
  if (id == kOpen.id) {
    show_main_window_logged(app);
  } else if (id == kCloud.id) {
    // The address is the production host name over https with a trailing slash; the default
    // handler opens it.
    const std::string site = "https://" + app_context().editor.production + "/";
    if (auto opened = app.open_with_default(site); !opened)
      log_menu_failure(kCloud.id, opened.error());
  } else if (id == kAbout.id) {
    // When no open_about hook is installed, the About item fails with kAboutUnavailable, which is
    // logged like any other failure.
    const auto& open_about = desktop_hooks(app).open_about;
    auto opened =
        open_about
            ? open_about(app)
            : std::expected<void, std::string>(std::unexpected(std::string(kAboutUnavailable)));
    if (!opened) log_menu_failure(kAbout.id, opened.error());
  } else if (id == kQuit.id) {
    quit_app(app);
  }
}

// The switches and folders are stored before ensure_tray is posted, so the main thread reads the
// new values. The posted task holds app by reference, so the App must outlive it, and a failed
// post is ignored.
void apply_received_settings(host::App& app, const ReceivedPrefs& prefs) {
  if (ReceivedPdfs* received = app.state<ReceivedPdfs>()) {
    received->notify.store(prefs.notify);
    received->background.store(prefs.background);
    std::vector<fs::path> folders = received_folders(prefs);
    // The folder list is replaced under its lock; if no guard is obtained, the old list stays.
    if (auto guard = received->folders.lock()) **guard = std::move(folders);
  }
  (void)app.post_to_main([&app] { ensure_tray(app); });
  if (const auto& set_startup_task = desktop_hooks(app).set_startup_task) {
    // Start at sign-in follows the same rule as the icon: both switches must be on.
    const bool enable = prefs.notify && prefs.background;
    try {
      // The hook is copied into a detached thread, so this call, which may come from any thread,
      // never waits for it.
      std::thread([set_startup_task, enable] { set_startup_task(enable); }).detach();
    } catch (const std::system_error&) {
      // The start at sign-in keeps its state; nothing of it is ever reported.
    }
  }
}

// The flag is set first so that the closes requested below already see the program as quitting.
void quit_app(host::App& app) {
  quitting_flag().store(true);
  std::vector<EditorWindowInfo> editors = list_editor_windows(app);
  // Moves the current editor window to the end and keeps the others in their order, so it is asked
  // to close last; for example, [A, B*, C] becomes [A, C, B*].
  if (const auto current = current_editor_label(app)) {
    std::stable_partition(editors.begin(), editors.end(),
                          [&](const EditorWindowInfo& w) { return w.label != *current; });
  }
  // The auxiliary windows close in both cases, so exit(0) with no editor window comes after them.
  close_auxiliary_windows(app);
  if (editors.empty()) {
    app.exit(0);
    return;
  }
  for (const EditorWindowInfo& info : editors) {
    // A label whose window is already gone is skipped. request_close only asks the window to
    // close, so each one goes through its own close path.
    if (host::WindowPtr window = app.window(info.label)) (void)window->request_close();
  }
}

}  // namespace ornel
