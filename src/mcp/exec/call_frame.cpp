/*
 * Dispatches one tools/call. ToolExecutor forwards to call_tool, which loads the authorized
 * folders into a fresh CallContext, finds the handler by name across the handler groups and awaits
 * it. The ToolCall it passes holds references into this frame, which stays suspended until the
 * handler finishes. The other helpers build results and forward editor operations to the server's
 * runner.
 */
#include "mcp/exec/call_frame.h"

#include <array>

#include "core/base64.h"
#include "mcp/authorized_folders.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/tool_handlers.h"

namespace ornel::mcp {
namespace {

using HandlerGroup = std::span<const ToolHandlerRow> (*)();

// The groups are searched in this order. The first row with a matching name wins, so a name
// repeated in a later group is never reached.
constexpr std::array<HandlerGroup, 9> kHandlerGroups = {
    desktop_tool_handlers,   reading_tool_handlers, rendering_tool_handlers,
    editing_tool_handlers,   text_tool_handlers,    file_tool_handlers,
    panel_tool_handlers,     detection_tool_handlers, anonymize_tool_handlers,
};

}  // namespace

ToolHandler find_tool_handler(std::string_view name) {
  for (const HandlerGroup group : kHandlerGroups) {
    // Each lookup calls every group function and scans its rows one by one.
    for (const ToolHandlerRow& row : group()) {
      if (row.name == name) return row.run;
    }
  }
  return nullptr;
}

Task<ToolOutcome> call_tool(const McpServer& server, const RequestContext& request,
                            std::string_view name, const Json& args) {
  CallContext context;
  // The folders are awaited before the lookup, so an unknown name still loads them.
  context.folders = co_await authorized_folders(server, request);
  const ToolHandler handler = find_tool_handler(name);
  if (handler == nullptr) {
    co_return std::unexpected("Unknown tool \"" + std::string(name) + "\".");
  }
  co_return co_await handler(ToolCall{args, context, server, request});
}

Task<std::expected<ToolResult, std::string>> ToolExecutor::call_tool(
    std::string name, Json arguments, const McpServer& server, const RequestContext& context) {
  // Non-object arguments (absent, null, an array) are replaced by an empty object, so every reader
  // sees an object.
  if (!arguments.is_object()) arguments = Json::object();
  co_return co_await mcp::call_tool(server, context, name, arguments);
}

ToolResult tool_result(const std::vector<std::string>& lines, Json structured) {
  ToolResult result;
  result.content.push_back(text_content(join_lines(lines, "\n")));
  // A null structured value is left out of the result.
  if (!structured.is_null()) result.structured_content = std::move(structured);
  result.is_error = false;
  return result;
}

Json image_content(std::span<const std::uint8_t> png) {
  return Json{{"type", "image"}, {"data", base64_encode(png)}, {"mimeType", "image/png"}};
}

Task<std::expected<EditorOutcome, std::string>> run_operation(ToolCall call, std::string operation,
                                                              Json arguments) {
  // Without a runner, every operation fails with this fixed text before any argument is used.
  if (!call.server.runner) co_return std::unexpected(std::string(kNoRunnerText));
  co_return co_await call.server.runner->run_editor_operation(
      call.server, call.request, call.context, std::move(operation), std::move(arguments));
}

}  // namespace ornel::mcp
