// What the editor windows and the setup step need of the layers above the shell (menus,
// auxiliary windows, services, the assistants' live host, the connectivity monitor, received
// PDFs, updates), which the shell cannot reach directly. The record is a managed state of the
// application: the start-up registers the one the composition root built, a test registers
// its own. A hook left empty does nothing, or answers the error its comment gives.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"

namespace ornel {

// The current editor window's document as the assistants' live host asks for it.
struct CurrentDocument {
  std::string label;
  std::string name;
  std::optional<std::string> path;
  bool operator==(const CurrentDocument&) const = default;
};

// The shell operations handed to the assistants' live host.
struct ShellHooks {
  host::App* app = nullptr;
  std::function<std::optional<CurrentDocument>(host::App&)> current_document;
  std::function<std::optional<std::string>(host::App&, const std::filesystem::path&)>
      find_window_with_path;
  std::function<std::expected<std::string, std::string>(
      host::App&, const std::optional<std::filesystem::path>&)>
      open_editor_window;
  std::function<bool(host::App&, const std::string&)> window_has_document;
  std::function<void(host::App&, const std::string&)> focus_window_by_label;
};

// Whether the program opens PDF files, as the preferences page draws its switch.
struct DefaultPdfState {
  bool supported = false;  // the association can be changed on this system
  bool is_default = false;
  std::optional<std::string> current;  // the name of the application that opens PDFs now
};

struct DesktopHooks {
  // ---- menus and auxiliary windows ----

  // Builds and assigns a fresh menu bar for every editor window.
  std::function<void(host::App&)> rebuild_menus;
  // A page of the window began to load (its address given): the flags that its page reported
  // are reset and the window's menu items follow.
  std::function<void(host::App&, const std::string& label, std::string_view url)>
      reset_menu_for_load;
  // Runs a menu command for an editor window (the menu's command routing).
  std::function<void(host::App&, const std::string& label, std::string_view id)>
      handle_menu_command;
  // Shows the About window; empty: "--about" fails with kAboutUnavailable.
  std::function<std::expected<void, std::string>(host::App&)> open_about;
  // Shows the About window with the news for the first editor window (its own thread).
  std::function<void(host::App&, const std::string& label)> release_notes_thread;
  // Shows the About window over an editor window (its menu's Help > About).
  std::function<std::expected<void, std::string>(host::App&, const std::string& label)>
      open_about_for_window;
  // The auxiliary windows: each opens its window, or brings it forward when it is open; an
  // error is the text the caller logs.
  std::function<std::expected<void, std::string>(host::App&)> run_tutorials_window;
  std::function<std::expected<void, std::string>(host::App&)> run_preferences_window;
  std::function<std::expected<void, std::string>(host::App&)> run_mcp_console_window;
  // What the preferences page shows of other services; empty: not supported, no update row.
  std::function<DefaultPdfState(host::App&)> default_pdf_state;
  std::function<bool(host::App&)> app_updates_enabled;
  // The support window for a kind ("tecnica" or "commerciale") over an editor window.
  std::function<std::expected<void, std::string>(host::App&, std::string_view kind,
                                                 const std::string& owner_label)>
      show_support_window;
  // Asks whether to reset the editor and resets it when the user agrees.
  std::function<void(host::App&)> confirm_reset;
  // Ends the program: the auxiliary windows are closed, then the application exits.
  std::function<void(host::App&)> quit_app;
  // Saves an editor window's geometry to the window-geometry file (on an exit that goes through).
  std::function<void(host::App&, const std::string& label)> save_window_geometry;
  // The UI language changed: the tray's menu and tooltip and the preferences window's title
  // follow it (the menu bars are rebuilt through rebuild_menus).
  std::function<void(host::App&)> language_changed;

  // ---- services ----

  // "--print": counts the job and starts it on its own thread; empty: the file is opened in
  // an editor window instead.
  std::function<void(host::App&, const std::filesystem::path&)> start_print;
  // Received PDFs: applies the settings read at start-up and starts the folder watcher.
  std::function<void(host::App&)> start_received_pdfs;
  // Enables or disables the start at sign-in with no window; blocking (its own thread).
  std::function<void(bool enable)> set_startup_task;
  // The application update check, started once at start-up.
  std::function<void(host::App&)> spawn_update_check;

  // ---- the assistants' live channel ----

  // Starts the live host with the shell's operations.
  std::function<void(host::App&, ShellHooks)> spawn_live_host;
  // A page of the window began to load: its pending live calls fail with UNAVAILABLE
  // ("The Ornel window reloaded during the operation."). Its readiness record is dropped by
  // the shell itself.
  std::function<void(host::App&, const std::string& label)> fail_live_calls;
  // The page-side host script of the live channel, injected after the shell script.
  std::string live_host_script;
  // Whether an assistant works in the window now: its title then carries the suffix.
  std::function<bool(host::App&, const std::string& label)> assistant_works_in;

  // ---- connectivity ----

  // One connectivity check on its own thread (dropped while another one is deciding).
  std::function<void(host::App&)> spawn_connectivity_check;
  // The system's network-status notices and the 30 s watch while offline.
  std::function<void(host::App&)> start_connectivity_watch;
  // Whether the editor host is known to be reachable; none while no check has decided (an
  // empty hook counts as online).
  std::function<std::optional<bool>(host::App&)> connectivity_online;
};

inline constexpr std::string_view kAboutUnavailable = "finestra informazioni non disponibile";

// The record registered with the application as a managed state, else an empty one.
const DesktopHooks& desktop_hooks(const host::App& app);

}  // namespace ornel
