#include "commands/desktop_road.h"

#include <memory>

#include "commands/command_table.h"
#include "commands/document_commands.h"
#include "core/language.h"
#include "platform/printing.h"
#include "services/print_job.h"
#include "shell/desktop_setup.h"
#include "shell/editor_window.h"
#include "shell/startup.h"
#include "shell/states.h"
#include "ui/host_menus.h"
#include "ui/local_page_handler.h"

namespace ornel::commands {
namespace {

bool any_window_open(host::App& app) {
  for (const host::WindowPtr& w : app.windows()) {
    if (w && w->alive()) return true;
  }
  return false;
}

void start_print(host::App& app, const fs::path& path) {
  PrintJobHooks hooks;
  hooks.post_print_in_editor = [&app](const fs::path& file) {
    (void)app.post_to_main([&app, file] {
      EditorPrintHooks editor;
      editor.open_editor_window = [&app](const fs::path& p) { return open_editor_window(app, p); };
      editor.dispatch_desktop_command = [&app](const std::string& label, std::string_view id) {
        dispatch_desktop_command(app, label, id);
      };
      print_in_editor(app.states(), file, editor);
    });
  };
  hooks.post_exit_if_idle = [&app] {
    (void)app.post_to_main([&app] {
      IdleExitHooks idle;
      idle.any_window_open = [&app] { return any_window_open(app); };
      idle.stays_in_background = [&app] {
        const auto* received = app.state<ReceivedPdfs>();
        return received != nullptr && received->notify.load() && received->background.load();
      };
      idle.exit_app = [&app](int code) { app.exit(code); };
      exit_if_idle_after_print(idle);
    });
  };
  auto printer = platform::make_dialog_printer(
      [&app](std::function<void()> work) { return app.post_to_main(std::move(work)); });
  start_print_job(path, std::move(printer), std::move(hooks));
}

}  // namespace

DesktopHooks desktop_program_hooks() {
  DesktopHooks hooks;
  add_menu_hooks(hooks);
  hooks.start_print = start_print;
  return hooks;
}

void register_desktop_road() {
  set_desktop_hooks(desktop_program_hooks());
  register_second_instance_handler(second_instance_handler());
  register_local_page_handler(local_page_handler);
  (void)register_document_commands(desktop_command_table());
  register_desktop_setup([](host::App& app, bool startup_task) {
    return setup_desktop(app, startup_task, process_arguments());
  });
}

}  // namespace ornel::commands
