#include "mcp/mode/mcp_mode.h"

#include <cstdlib>

#include "core/url.h"
#include "host/window_builder.h"
#include "mcp/exec/call_frame.h"
#include "mcp/exec/documents.h"
#include "mcp/host_scripts.h"
#include "mcp/mode/bridge_commands.h"
#include "mcp/run_session.h"
#include "mcp/tool_filter.h"
#include "platform/folders.h"
#include "shell/editor_address.h"

namespace ornel::mcp {

std::vector<fs::path> mcp_fixed_roots(std::span<const std::string> args,
                                      const std::optional<std::string>& env_roots) {
  constexpr std::string_view kRoot = "--root";
  constexpr std::string_view kRootIs = "--root=";
  std::vector<fs::path> roots;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.starts_with(kRootIs)) {
      if (arg.size() > kRootIs.size()) roots.emplace_back(std::string(arg.substr(kRootIs.size())));
    } else if (arg == kRoot && i + 1 < args.size()) {
      roots.emplace_back(args[++i]);
    }
  }
  if (env_roots) {
    std::string_view rest = *env_roots;
    while (!rest.empty()) {
      const auto semicolon = rest.find(';');
      const std::string_view entry = rest.substr(0, semicolon);
      if (!entry.empty()) roots.emplace_back(std::string(entry));
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  }
  return roots;
}

std::string mcp_editor_url(std::string_view editor_url) {
  constexpr std::string_view kDesktop = "shell=ornel-desktop";
  constexpr std::string_view kMcp = "shell=ornel-mcp";
  std::string url(editor_url);
  for (auto at = url.find(kDesktop); at != std::string::npos;
       at = url.find(kDesktop, at + kMcp.size())) {
    url.replace(at, kDesktop.size(), kMcp);
  }
  return url;
}

EditorPlaces program_editor_places() {
  const EditorOrigins& origins = editor_origins();
  return EditorPlaces{{origins.production, origins.development}};
}

McpSetup make_mcp_setup(std::span<const std::string> args) {
  McpSetup setup;
  setup.editor_url = mcp_editor_url(editor_url());
  setup.user_agent = user_agent();
  std::optional<std::string> env_roots;
  if (const char* v = std::getenv(kMcpRootsVariable.data())) env_roots = v;
  setup.fixed_roots = mcp_fixed_roots(args, env_roots);
  setup.bridge = std::make_shared<Bridge>(program_editor_places());
  setup.app_data = platform::app_data_dir(app_context().identifier);
  return setup;
}

void register_mcp_mode(host::AppBuilder& builder, McpSetup setup) {
  builder.manage<Bridge>(setup.bridge);
  builder.invoke_handler(mcp_invoke_handler);
  builder.setup([setup = std::move(setup)](host::App& app) { return setup_mcp_mode(app, setup); });
}

void on_mcp_editor_window_event(host::App& app, Bridge& bridge, host::Window& window,
                                host::WindowEvent& event) {
  if (const auto* load = std::get_if<host::PageLoadEvent>(&event)) {
    if (load->stage != host::PageLoadStage::Finished) return;
    on_mcp_editor_page_load(bridge, load->url);
    (void)host::eval_script(window, BRIDGE_HOST_SCRIPT);
    return;
  }
  if (std::holds_alternative<host::DestroyedEvent>(event)) app.exit(0);
}

void on_mcp_run_event(host::App&, host::RunEvent&) {}

std::shared_ptr<McpServer> make_mcp_server(host::App& app, const McpSetup& setup) {
  auto server = std::make_shared<McpServer>();
  server->executor = app.runtime().executor();
  server->app_data = setup.app_data;
  server->fixed_roots = setup.fixed_roots;
  server->editor_state = setup.bridge->state();
  server->working_copies = make_working_copies();
  server->trace = std::make_shared<const TraceLog>(make_trace_log(setup.app_data));
  server->catalogue = std::make_shared<BuiltinCatalogue>();
  server->tools = std::make_shared<ToolExecutor>();
  server->runner = std::make_shared<EditorRunner>(setup.bridge, app_editor_page(app), setup.limits);
  return server;
}

std::expected<void, std::string> setup_mcp_mode(host::App& app, McpSetup setup) {
  std::shared_ptr<Bridge> bridge = setup.bridge;
  if (!bridge) return std::unexpected(std::string("state Bridge is not managed"));
  auto url = parse_url(setup.editor_url);
  if (!url || url->scheme.empty()) {
    return std::unexpected(std::string(kInvalidEditorUrl));
  }

  auto builder = host::webview_window_builder(app, std::string(kMcpEditorLabel), setup.editor_url);
  builder.title(std::string(kMcpWindowTitle)).visible(false).user_agent(setup.user_agent);
  host::add_init_script(builder, BRIDGE_HOST_SCRIPT.str());
  builder.on_event([app = &app, bridge](host::Window& window, host::WindowEvent& event) {
    on_mcp_editor_window_event(*app, *bridge, window, event);
  });
  auto window = builder.build();
  if (!window) return std::unexpected(window.error());

  auto server = make_mcp_server(app, setup);
  auto exit_app = [app = &app] { app->exit(0); };
  if (setup.start_session) {
    setup.start_session(std::move(server), exit_app);
  } else {
    spawn_mcp_server(std::move(server), exit_app);
  }
  return {};
}

}  // namespace ornel::mcp
