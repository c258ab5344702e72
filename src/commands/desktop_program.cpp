/*
 * Fills the shell's DesktopHooks with lambdas that forward to the UI, services and MCP layers;
 * most take the App and look up their own state. desktop_program_wiring then puts those hooks
 * together with the second-instance handler, the page handler for the program's pages and the
 * setup step. It builds the command table first, so a faulty family aborts before any wiring is
 * returned.
 */
#include "commands/desktop_program.h"

#include <memory>

#include "commands/command_table.h"
#include "commands/desktop_commands.h"
#include "commands/link_commands.h"
#include "commands/support_commands.h"
#include "core/language.h"
#include "access/app_context.h"
#include "mcp/host_scripts.h"
#include "platform/startup_task.h"
#include "mcp/live/live_calls.h"
#include "mcp/live/live_host.h"
#include "platform/folders.h"
#include "services/print_start.h"
#include "services/app_update.h"
#include "services/update_service.h"
#include "services/received_pdfs.h"
#include "shell/desktop_env.h"
#include "shell/desktop_setup.h"
#include "shell/editor_window.h"
#include "shell/received_prefs.h"
#include "shell/startup.h"
#include "shell/states.h"
#include "ui/about_window.h"
#include "shell/connectivity.h"
#include "shell/desktop_setup.h"
#include "shell/editor_window.h"
#include "shell/run_events.h"
#include "shell/startup.h"
#include "shell/states.h"
#include "ui/editor_reset.h"
#include "ui/host_menus.h"
#include "ui/local_page_handler.h"
#include "ui/local_pages.h"
#include "ui/site_pages.h"
#include "ui/support_window.h"
#include "ui/tray.h"
#include "ui/preferences_window.h"
#include "ui/tutorials_window.h"

namespace ornel::commands {

namespace {

// The program's pages: the support page gathers its data from the services, the others are
// the page handler's.
host::SchemeResponse program_page_handler(host::App& app, const host::SchemeRequest& request) {
  // An empty path is matched as "/". The support page gets the privacy page URL for the current UI
  // language; any other path goes to local_page_handler with the original request.
  if (local_page_for_path(request.path.empty() ? "/" : request.path) == LocalPage::Support)
    return support_page_response(app, request, privacy_page_url(ui_language()));
  return local_page_handler(app, request);
}

}  // namespace

DesktopHooks desktop_program_hooks() {
  DesktopHooks hooks;
  add_menu_hooks(hooks);
  hooks.open_about = [](host::App& app) { return open_about(app); };
  hooks.open_about_for_window = [](host::App& app, const std::string& label) {
    return open_about_for_window(app, label);
  };
  hooks.release_notes_thread = [](host::App& app, const std::string& label) {
    start_about_news_thread(app, label);
  };
  hooks.run_tutorials_window = [](host::App& app) { return run_tutorials_window(app); };
  hooks.live_host_script = mcp::LIVE_HOST_SCRIPT.str();
  hooks.run_preferences_window = run_preferences_window;
  hooks.run_mcp_console_window = run_mcp_console_window;
  hooks.app_updates_enabled = [](host::App&) { return app_updates_enabled(); };
  // The tray always follows the new language, but the preferences window is retitled only when it
  // is open; the result of set_title is ignored.
  hooks.language_changed = [](host::App& app) {
    update_tray_language(app);
    if (host::WindowPtr preferences = app.window(kPreferencesLabel))
      (void)preferences->set_title(preferences_title());
  };
  hooks.spawn_connectivity_check = [](host::App& app) { spawn_connectivity_check(app); };
  hooks.start_connectivity_watch = [](host::App& app) { start_connectivity_watch(app); };
  hooks.confirm_reset = [](host::App& app) { confirm_reset(app); };
  // Returns none while no connectivity snapshot exists, so callers can tell an unknown state from
  // an offline one.
  hooks.connectivity_online = [](host::App&) -> std::optional<bool> {
    if (const auto state = connectivity_snapshot()) return state->online;
    return std::nullopt;
  };
  // Keys missing from the status read as false. `current` is set only when it is present and a
  // string.
  hooks.default_pdf_state = [](host::App&) {
    const Json status = default_pdf_status();
    DefaultPdfState state;
    state.supported = status.value("supported", false);
    state.is_default = status.value("is_default", false);
    if (status.contains("current") && status["current"].is_string())
      state.current = status["current"].get<std::string>();
    return state;
  };
  // The live host's data directory comes from the app identifier in the app context.
  hooks.spawn_live_host = [](host::App& app, ShellHooks shell) {
    mcp::spawn_live_host(app, std::move(shell),
                         mcp::LiveHostSetup{platform::app_data_dir(app_context().identifier)});
  };
  // Returns false when the Host state is not managed or the lock yields nothing. Otherwise it
  // tells whether the label is one of the assistant windows.
  hooks.assistant_works_in = [](host::App& app, const std::string& label) {
    Host* live = app.state<Host>();
    if (live == nullptr) return false;
    auto windows = live->assistant_windows.lock();
    return windows && (*windows)->contains(label);
  };
  hooks.fail_live_calls = [](host::App& app, const std::string& label) {
    if (Host* live = app.state<Host>()) mcp::fail_live_calls(*live, label);
  };
  // Each printed file opens in an editor window through the callback, which captures the app by
  // reference.
  hooks.start_print = [](host::App& app, const fs::path& path) {
    start_command_line_print(
        app, path, [&app](const fs::path& file) { return open_editor_window(app, file); });
  };
  hooks.spawn_update_check = spawn_update_check;
  hooks.show_support_window = run_support_window;
  hooks.quit_app = [](host::App& app) { quit_app(app); };
  hooks.save_window_geometry = save_window_geometry;
  // The saved preferences are loaded from the data directory and applied before the watcher
  // starts.
  hooks.start_received_pdfs = [](host::App& app) {
    apply_received_settings(app, load_received_prefs(desktop_data_dir()));
    start_received_watcher(app);
  };
  hooks.set_startup_task = [](bool enable) { platform::set_startup_task(enable, kStartupTaskMarker); };
  return hooks;
}

// The reference is discarded; the call is made only so the table is built, or the process aborted,
// before anything else is wired.
StartupWiring desktop_program_wiring() {
  (void)desktop_command_table();  // a faulty family ends the start here
  StartupWiring wiring;
  wiring.desktop_hooks = desktop_program_hooks();
  wiring.on_second_instance = second_instance_handler();
  wiring.local_page_handler = program_page_handler;
  // The process arguments are read when the setup step runs, not when the wiring is made.
  wiring.setup_desktop = [](host::App& app, bool startup_task) {
    return setup_desktop(app, startup_task, process_arguments());
  };
  return wiring;
}

}  // namespace ornel::commands
