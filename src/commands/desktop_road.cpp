#include "commands/desktop_road.h"

#include <memory>

#include "commands/command_table.h"
#include "commands/desktop_commands.h"
#include "core/language.h"
#include "mcp/host_scripts.h"
#include "services/print_start.h"
#include "shell/connectivity.h"
#include "shell/desktop_setup.h"
#include "shell/editor_window.h"
#include "shell/run_events.h"
#include "shell/startup.h"
#include "shell/states.h"
#include "ui/editor_reset.h"
#include "ui/host_menus.h"
#include "ui/local_page_handler.h"

namespace ornel::commands {

DesktopHooks desktop_program_hooks() {
  DesktopHooks hooks;
  add_menu_hooks(hooks);
  hooks.live_host_script = mcp::LIVE_HOST_SCRIPT.str();
  hooks.spawn_connectivity_check = [](host::App& app) { spawn_connectivity_check(app); };
  hooks.start_connectivity_watch = [](host::App& app) { start_connectivity_watch(app); };
  hooks.confirm_reset = [](host::App& app) { confirm_reset(app); };
  hooks.start_print = [](host::App& app, const fs::path& path) {
    start_command_line_print(
        app, path, [&app](const fs::path& file) { return open_editor_window(app, file); });
  };
  return hooks;
}

void register_desktop_road() {
  set_desktop_hooks(desktop_program_hooks());
  register_geometry_saver(save_window_geometry);
  register_second_instance_handler(second_instance_handler());
  register_local_page_handler(local_page_handler);
  (void)desktop_command_table();  // a faulty family ends the start here
  register_desktop_setup([](host::App& app, bool startup_task) {
    return setup_desktop(app, startup_task, process_arguments());
  });
}

}  // namespace ornel::commands
