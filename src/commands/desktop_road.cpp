#include "commands/desktop_road.h"

#include <memory>

#include "commands/command_table.h"
#include "commands/desktop_commands.h"
#include "core/language.h"
#include "mcp/host_scripts.h"
#include "services/print_start.h"
#include "shell/desktop_setup.h"
#include "shell/editor_window.h"
#include "shell/startup.h"
#include "shell/states.h"
#include "ui/about_window.h"
#include "ui/host_menus.h"
#include "ui/local_page_handler.h"
#include "ui/tutorials_window.h"

namespace ornel::commands {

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
  hooks.start_print = [](host::App& app, const fs::path& path) {
    start_command_line_print(
        app, path, [&app](const fs::path& file) { return open_editor_window(app, file); });
  };
  return hooks;
}

void register_desktop_road() {
  set_desktop_hooks(desktop_program_hooks());
  register_second_instance_handler(second_instance_handler());
  register_local_page_handler(local_page_handler);
  (void)desktop_command_table();  // a faulty family ends the start here
  register_desktop_setup([](host::App& app, bool startup_task) {
    return setup_desktop(app, startup_task, process_arguments());
  });
}

}  // namespace ornel::commands
