// The MCP request path of "ornel-desktop --mcp" without its hidden editor window, for
// bench/mcp_throughput.mjs: the real session on standard input and output, the real
// request handler, trace and built-in catalogue of 40 tools, with the editor state of a
// page that announced every operation (the state the program lists its tools in once the
// editor is ready). Settings and trace live where the program keeps them.
#include <cstdio>
#include <cstdlib>
#include <future>

#include "access/app_context.h"
#include "host/runtime.h"
#include "mcp/mcp_server.h"
#include "mcp/run_session.h"
#include "mcp/tool_filter.h"
#include "platform/folders.h"

int main() {
  using namespace ornel;
  using namespace ornel::mcp;
  auto context = build_app_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  EditorReady ready{"bench", 1, {}, {"person", "email"}};
  for (const ToolOperation& row : TOOL_OPERATIONS) ready.operations.emplace_back(row.operation);
  auto server = std::make_shared<McpServer>();
  server->executor = shared_runtime().executor();
  server->app_data = platform::app_data_dir(context->identifier);
  server->editor_state = std::make_shared<BridgeStateWatch>(BridgeReady{std::move(ready)});
  server->trace = std::make_shared<TraceLog>(make_trace_log(server->app_data));
  server->catalogue = std::make_shared<BuiltinCatalogue>();

  std::promise<void> ended;
  spawn_mcp_server(server, [&ended] { ended.set_value(); });
  ended.get_future().wait();
  std::fflush(nullptr);
  std::_Exit(0);
}
