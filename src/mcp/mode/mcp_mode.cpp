/*
 * Wires MCP mode into the host app. program_mcp_parts builds the shared Bridge and the data
 * folder. register_mcp_parts gives the Bridge to the app as managed state, installs
 * mcp_invoke_handler and defers setup_mcp_mode to the app's setup step. That step validates the
 * editor URL, opens the hidden editor window with the bridge host script and routes its events to
 * on_mcp_editor_window_event, then builds the McpServer and starts the session. The window
 * handler, the command handler and the server's runner all share the one Bridge, and both window
 * destruction and the end of the session exit with code 0.
 */
#include "mcp/mode/mcp_mode.h"

#include "core/url.h"
#include "host/window_builder.h"
#include "mcp/exec/call_frame.h"
#include "mcp/exec/documents.h"
#include "mcp/host_scripts.h"
#include "mcp/mode/bridge_commands.h"
#include "mcp/run_session.h"
#include "mcp/live/socket_live_client.h"
#include "mcp/tool_filter.h"
#include "platform/folders.h"
#include "shell/editor_address.h"

namespace ornel::mcp {

EditorPlaces program_editor_places() {
  const EditorOrigins& origins = editor_origins();
  return EditorPlaces{{origins.production, origins.development}};
}

McpModeParts program_mcp_parts() {
  McpModeParts parts;
  parts.bridge = std::make_shared<Bridge>(program_editor_places());
  // The Bridge lives as long as the process: one reference is never released, so that the
  // tasks the runtime drops at exit never see it close under them.
  static const auto* const kProcessBridge = new std::shared_ptr<Bridge>(parts.bridge);
  (void)kProcessBridge;
  parts.app_data = platform::app_data_dir(app_context().identifier);
  return parts;
}

host::RunEventHandler register_mcp_parts(host::AppBuilder& builder, McpSetup setup) {
  return register_mcp_parts(builder, std::move(setup), program_mcp_parts());
}

host::RunEventHandler register_mcp_parts(host::AppBuilder& builder, McpSetup setup,
                                         McpModeParts parts) {
  // Registered as managed state so that bridge_from_state can find it through command_state when a
  // bridge command arrives.
  builder.manage<Bridge>(parts.bridge);
  builder.invoke_handler(mcp_invoke_handler);
  // setup and parts are moved into the lambda, so they outlive this call until the app runs its
  // setup step.
  builder.setup([setup = std::move(setup), parts = std::move(parts)](host::App& app) {
    return setup_mcp_mode(app, setup, parts);
  });
  return on_mcp_run_event;
}

void on_mcp_editor_window_event(host::App& app, Bridge& bridge, host::Window& window,
                                host::WindowEvent& event) {
  // A Started load fails the calls of the outgoing page and returns without touching the script.
  // Any other stage records the URL on the Bridge and evaluates the host script again, discarding
  // the evaluation result.
  if (const auto* load = std::get_if<host::PageLoadEvent>(&event)) {
    if (load->stage == host::PageLoadStage::Started) {
      fail_calls_of_replaced_page(bridge);
      return;
    }
    on_mcp_editor_page_load(bridge, load->url);
    (void)host::eval_script(window, BRIDGE_HOST_SCRIPT);
    return;
  }
  // Every other window event is ignored.
  if (std::holds_alternative<host::DestroyedEvent>(event)) app.exit(0);
}

void on_mcp_run_event(host::App&, host::RunEvent&) {}

std::shared_ptr<McpServer> make_mcp_server(host::App& app, const McpSetup& setup,
                                           const McpModeParts& parts) {
  auto server = std::make_shared<McpServer>();
  server->executor = app.runtime().executor();
  server->app_data = parts.app_data;
  for (const std::string& root : setup.roots) server->fixed_roots.emplace_back(root);
  // The server reads the same editor state the Bridge updates on page loads.
  server->editor_state = parts.bridge->state();
  server->working_copies = make_working_copies();
  server->trace = std::make_shared<const TraceLog>(make_trace_log(parts.app_data));
  server->catalogue = std::make_shared<BuiltinCatalogue>();
  server->tools = std::make_shared<ToolExecutor>();
  // The runner holds its own reference to the Bridge and drives the app's hidden editor page.
  server->runner = std::make_shared<EditorRunner>(parts.bridge, app_editor_page(app), parts.limits);
  // An injected live client takes precedence; otherwise the socket client is built.
  server->live = parts.live ? parts.live : make_socket_live_client();
  return server;
}

std::expected<void, std::string> setup_mcp_mode(host::App& app, const McpSetup& setup,
                                                const McpModeParts& parts) {
  std::shared_ptr<Bridge> bridge = parts.bridge;
  // A null Bridge fails setup before any window is opened.
  if (!bridge) return std::unexpected(std::string("state Bridge is not managed"));
  auto url = parse_url(setup.editor_url);
  // A URL that fails to parse, or parses without a scheme, is rejected with kInvalidEditorUrl.
  if (!url || url->scheme.empty()) {
    return std::unexpected(std::string(kInvalidEditorUrl));
  }

  auto builder = host::webview_window_builder(app, std::string(kMcpEditorLabel), setup.editor_url);
  builder.title(std::string(kMcpWindowTitle)).visible(false).user_agent(setup.user_agent);
  host::add_init_script(builder, BRIDGE_HOST_SCRIPT.str());
  // The handler captures the app by pointer and the Bridge by shared pointer, so the window keeps
  // the Bridge alive for as long as the handler exists.
  builder.on_event([app = &app, bridge](host::Window& window, host::WindowEvent& event) {
    on_mcp_editor_window_event(*app, *bridge, window, event);
  });
  auto window = builder.build();
  // A window build failure returns before the server exists, so no session is started.
  if (!window) return std::unexpected(window.error());

  auto server = make_mcp_server(app, setup, parts);
  auto exit_app = [app = &app] { app->exit(0); };
  // An injected starter replaces spawn_mcp_server; either one receives the same exit callback.
  if (parts.start_session) {
    parts.start_session(std::move(server), exit_app);
  } else {
    spawn_mcp_server(std::move(server), exit_app);
  }
  return {};
}

}  // namespace ornel::mcp
