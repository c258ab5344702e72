/*
 * Assigns a smaller set of hooks: menus, the live host with its script, failing live calls and
 * printing from the command line. The other hooks keep their default values from DesktopHooks.
 * register_desktop_road then hands the hooks and handlers to the start-up through its register
 * calls instead of returning a wiring.
 */
#include "commands/desktop_road.h"

#include <memory>

#include "commands/command_table.h"
#include "commands/desktop_commands.h"
#include "core/language.h"
#include "access/app_context.h"
#include "mcp/host_scripts.h"
#include "mcp/live/live_calls.h"
#include "mcp/live/live_host.h"
#include "platform/folders.h"
#include "services/print_start.h"
#include "shell/desktop_setup.h"
#include "shell/editor_window.h"
#include "shell/startup.h"
#include "shell/states.h"
#include "ui/host_menus.h"
#include "ui/local_page_handler.h"

namespace ornel::commands {

DesktopHooks desktop_program_hooks() {
  DesktopHooks hooks;
  add_menu_hooks(hooks);
  hooks.live_host_script = mcp::LIVE_HOST_SCRIPT.str();
  hooks.spawn_live_host = [](host::App& app, ShellHooks shell) {
    mcp::spawn_live_host(app, std::move(shell),
                         mcp::LiveHostSetup{platform::app_data_dir(app_context().identifier)});
  };
  hooks.fail_live_calls = [](host::App& app, const std::string& label) {
    if (Host* live = app.state<Host>()) mcp::fail_live_calls(*live, label);
  };
  hooks.start_print = [](host::App& app, const fs::path& path) {
    start_command_line_print(
        app, path, [&app](const fs::path& file) { return open_editor_window(app, file); });
  };
  return hooks;
}

// The command table is built before the setup step is registered, so a faulty family aborts before
// setup can run.
void register_desktop_road() {
  set_desktop_hooks(desktop_program_hooks());
  register_second_instance_handler(second_instance_handler());
  register_local_page_handler(local_page_handler);
  (void)desktop_command_table();  // a faulty family ends the start here
  // The process arguments are read only when the setup step is called.
  register_desktop_setup([](host::App& app, bool startup_task) {
    return setup_desktop(app, startup_task, process_arguments());
  });
}

}  // namespace ornel::commands
