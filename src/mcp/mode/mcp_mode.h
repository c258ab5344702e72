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

namespace ornel::mcp {

namespace fs = std::filesystem;

inline constexpr std::string_view kMcpWindowTitle = "Ornel MCP";
inline constexpr std::string_view kInvalidEditorUrl = "url editor non valido";
inline constexpr std::string_view kMcpRootsVariable = "ORNEL_MCP_ROOTS";

// Starts the session of `server`; `exit_app` ends the program once it is over.
using SessionStarter =
    std::function<void(std::shared_ptr<const McpServer> server, std::function<void()> exit_app)>;

// What start-up hands to the setup step.
struct McpSetup {
  std::string editor_url;  // with "shell=ornel-mcp"
  std::string user_agent;
  std::vector<fs::path> fixed_roots;
  std::shared_ptr<Bridge> bridge;
  AppDataDir app_data;           // settings and trace live below it
  SessionStarter start_session;  // none: the session on standard input and output
  RunnerLimits limits;
};

// Each "--root=<path>" and each "--root" followed by a path, in order (the program path
// first in `args` is skipped), then the non-empty ";"-separated entries of `env_roots`.
std::vector<fs::path> mcp_fixed_roots(std::span<const std::string> args,
                                      const std::optional<std::string>& env_roots);

// The editor address with "shell=ornel-desktop" replaced by "shell=ornel-mcp".
std::string mcp_editor_url(std::string_view editor_url);

// The editor places of this build: the production and development editor origins.
EditorPlaces program_editor_places();

// The setup of this process from its arguments and environment: the editor address, the
// user agent, the fixed roots, a new Bridge on the program's editor places and the
// application data folder.
McpSetup make_mcp_setup(std::span<const std::string> args);

// Registers the Bridge as managed state, mcp_invoke_handler as the command handler and
// setup_mcp_mode as the setup step. Start-up then builds the app and runs it with
// on_mcp_run_event.
void register_mcp_mode(host::AppBuilder& builder, McpSetup setup);

// The setup step: the hidden window "mcp-editor" on the editor address with the bridge host
// script, the trace, the McpServer, and the session task. Fails with "url editor non
// valido" or the framework's window error.
std::expected<void, std::string> setup_mcp_mode(host::App& app, McpSetup setup);

// The hidden window's handler: a finished page load updates the Bridge and evaluates the
// bridge host script again; the window's destruction ends the program with code 0.
void on_mcp_editor_window_event(host::App& app, Bridge& bridge, host::Window& window,
                                host::WindowEvent& event);

// The run-event callback of MCP mode: every run event is left to the framework (the
// hidden window's destruction arrives as its own window event, above).
void on_mcp_run_event(host::App& app, host::RunEvent& event);

// The McpServer of a session: the catalogue, tool execution, working copies and the runner
// over the Bridge and the app's hidden editor page.
std::shared_ptr<McpServer> make_mcp_server(host::App& app, const McpSetup& setup);

}  // namespace ornel::mcp
