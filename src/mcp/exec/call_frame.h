// The frame of one `tools/call`: the authorized folders, the call's CallContext, the
// handler chosen by the tool's exact name, and the pieces every handler answers with.
//
// A handler is a coroutine `Task<ToolOutcome> (ToolCall)`. It stops at its first failure
// and returns that text unchanged; the request handler turns it into a result with
// isError true. Handlers check their arguments and paths before their editor operation
// and write files only after it has succeeded.
//
// g++ 12 miscompiles a braced JSON object built inside a co_await expression ("array used
// as initializer"): build the editor's argument object in a local first.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/mcp_server.h"
#include "mcp/session.h"

namespace ornel::mcp {

// A successful result (isError false), or the failure text for the assistant.
using ToolOutcome = std::expected<ToolResult, std::string>;

// What a handler receives. The references stay valid for the whole call: the frame owns
// the arguments and the CallContext and awaits the handler.
struct ToolCall {
  const Json& args;               // the "arguments" object (empty when the request had none)
  CallContext& context;           // this call's own record, lent to the document helpers
  const McpServer& server;        // shared by every request
  const RequestContext& request;  // peer, progress token, cancellation
};

using ToolHandler = Task<ToolOutcome> (*)(ToolCall call);

struct ToolHandlerRow {
  std::string_view name;
  ToolHandler run;
};

// The handler of that exact (case-sensitive) tool name, or none.
ToolHandler find_tool_handler(std::string_view name);

// Steps of one call: authorized folders (always, before the name is looked at), a fresh
// CallContext, the handler, its outcome. A name without a handler fails with
// "Unknown tool \"{name}\".".
Task<ToolOutcome> call_tool(const McpServer& server, const RequestContext& request,
                            std::string_view name, const Json& args);

// The ToolCaller the MCP server is given.
class ToolExecutor final : public ToolCaller {
 public:
  Task<std::expected<ToolResult, std::string>> call_tool(std::string name, Json arguments,
                                                         const McpServer& server,
                                                         const RequestContext& context) override;
};

// One text item holding the lines joined by "\n" (an empty list gives an empty text),
// structuredContent = `structured` unless it is null, isError false.
ToolResult tool_result(const std::vector<std::string>& lines, Json structured = Json());

// {"type": "image", "data": <Base64>, "mimeType": "image/png"}.
Json image_content(std::span<const std::uint8_t> png);

// The editor-operation runner with this call's context (its failures are already texts
// with the editor's hint); a server without a runner fails with kNoRunnerText.
Task<std::expected<EditorOutcome, std::string>> run_operation(ToolCall call, std::string operation,
                                                              Json arguments);

inline constexpr std::string_view kNoRunnerText =
    "The Ornel editor is not available in this process.";

}  // namespace ornel::mcp
