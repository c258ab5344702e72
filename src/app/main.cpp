// The program's entry and composition root: wires the layers into the start-up of both
// modes and runs it over the GTK backend.
#include <cstdlib>
#include <string>
#include <vector>

#include "access/command_access.h"
#include "commands/desktop_commands.h"
#include "commands/desktop_program.h"
#include "host/gtk/gtk_backend.h"
#include "mcp/mode/mcp_mode.h"
#include "shell/startup.h"

namespace ornel {
namespace {

// The program's wiring: the desktop program (its hooks, the hand-over of a second start, the page
// scheme and the setup step), the desktop commands, the access check of both modes and MCP mode.
StartupWiring make_program_wiring() {
  StartupWiring wiring = commands::desktop_program_wiring();
  wiring.desktop_invoke_handler = commands::desktop_invoke_handler;
  wiring.access_check = [](std::string_view command, std::string_view label, std::string_view url) {
    return command_access_refusal(command, label, url);
  };
  wiring.register_mcp_mode = [](host::AppBuilder& builder, McpSetup setup) {
    return mcp::register_mcp_parts(builder, std::move(setup));
  };
  return wiring;
}

[[noreturn]] void run(int argc, char** argv) {
  const StartupWiring wiring = make_program_wiring();
  std::vector<std::string> args(argv, argv + argc);
  auto backend = host::gtk::make_gtk_backend(host::gtk::GtkBackendOptions{args, {}});
  const int code = run_program(args, *backend, wiring, build_app_context);
  std::exit(code);
}

}  // namespace
}  // namespace ornel

int main(int argc, char** argv) { ornel::run(argc, argv); }
