// MCP mode of the program: what start-up registers ("--mcp" among the arguments), the setup
// step that opens the hidden editor window and starts the MCP session on standard input and
// output, and the window's page-load and destruction handling.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"
#include "host/window.h"
#include "mcp/bridge.h"
#include "mcp/editor_runner.h"
#include "mcp/mcp_server.h"
#include "mcp/prefs.h"
#include "shell/startup.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

// Start-up's record: the editor address (with "shell=ornel-mcp"), the user agent, the fixed
// roots.
using McpSetup = ornel::McpSetup;

inline constexpr std::string_view kMcpWindowTitle = "Ornel MCP";
inline constexpr std::string_view kInvalidEditorUrl = "url editor non valido";

// Starts the session of `server`; `exit_app` ends the program once it is over.
using SessionStarter =
    std::function<void(std::shared_ptr<const McpServer> server, std::function<void()> exit_app)>;

// What MCP mode adds to start-up's McpSetup.
struct McpModeParts {
  std::shared_ptr<Bridge> bridge;
  AppDataDir app_data;           // settings and trace live below it
  SessionStarter start_session;  // none: the session on standard input and output
  RunnerLimits limits;
  std::shared_ptr<LiveClient> live;  // none: the client of the desktop program's socket
};

// The editor places of this build: the production and development editor origins.
EditorPlaces program_editor_places();

// The parts of this process: a new Bridge on the program's editor places, the application
// data folder of the program's identifier, the session on standard input and output.
McpModeParts program_mcp_parts();

// MCP mode's registrations, in order: the Bridge as the only managed state,
// mcp_invoke_handler as the command handler, setup_mcp_mode as the setup step. Returns
// on_mcp_run_event. The first form is what the composition root hands to start-up
// (StartupWiring::register_mcp_mode); it uses program_mcp_parts().
host::RunEventHandler register_mcp_parts(host::AppBuilder& builder, McpSetup setup);
host::RunEventHandler register_mcp_parts(host::AppBuilder& builder, McpSetup setup,
                                         McpModeParts parts);

// The setup step: the hidden window "mcp-editor" on the editor address with the bridge host
// script, the trace, the McpServer, and the session task. Fails with "url editor non
// valido" or the framework's window error.
std::expected<void, std::string> setup_mcp_mode(host::App& app, const McpSetup& setup,
                                                const McpModeParts& parts);

// The hidden window's handler: a finished page load updates the Bridge and evaluates the
// bridge host script again; a new page load fails the calls in flight in the page it
// replaces; the window's destruction ends the program with code 0.
void on_mcp_editor_window_event(host::App& app, Bridge& bridge, host::Window& window,
                                host::WindowEvent& event);

// The run-event callback of MCP mode: every run event is left to the framework (the
// hidden window's destruction arrives as its own window event, above).
void on_mcp_run_event(host::App& app, host::RunEvent& event);

// The McpServer of a session: the catalogue, tool execution, working copies and the runner
// over the Bridge and the app's hidden editor page.
std::shared_ptr<McpServer> make_mcp_server(host::App& app, const McpSetup& setup,
                                           const McpModeParts& parts);

}  // namespace ornel::mcp
