// The program's entry and composition root: wires the layers into the start-up of both
// modes and runs it over the GTK backend.
#include <cstdlib>
#include <string>
#include <vector>

#include "access/command_access.h"
#include "commands/desktop_commands.h"
#include "commands/desktop_road.h"
#include "host/gtk/gtk_backend.h"
#include "mcp/mode/mcp_mode.h"
#include "shell/startup.h"

namespace ornel {
namespace {

void wire_program() {
  register_desktop_invoke_handler(commands::desktop_invoke_handler);
  register_access_check([](std::string_view command, std::string_view label, std::string_view url) {
    return command_access_refusal(command, label, url);
  });
  // The desktop program: its hooks, the hand-over of later starts, the page scheme, the commands
  // and the desktop setup step.
  commands::register_desktop_road();
  register_mcp_mode([](host::AppBuilder& builder, McpSetup setup) {
    return mcp::register_mcp_parts(builder, std::move(setup));
  });
}

[[noreturn]] void run(int argc, char** argv) {
  wire_program();
  std::vector<std::string> args(argv, argv + argc);
  auto backend = host::gtk::make_gtk_backend(host::gtk::GtkBackendOptions{args, {}});
  const int code = run_program(args, *backend, program_wiring(), build_app_context);
  std::exit(code);
}

}  // namespace
}  // namespace ornel

int main(int argc, char** argv) { ornel::run(argc, argv); }
