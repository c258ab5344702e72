// What each MCP method gets once the session is running: the method table, the filtered
// tool list with its short wait for the editor, and the traced, access-checked tool call.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/mcp_server.h"
#include "mcp/protocol.h"
#include "mcp/session.h"

namespace ornel::mcp {

inline constexpr std::string_view kAssistantsDisabledText =
    "Ornel does not accept requests from AI assistants right now: the user turned it off. Ask "
    "the user to turn it on in Ornel PDF: Edit > Preferences > AI assistants (MCP).";

// The change-listening request of the stateless protocol.
inline constexpr std::string_view kListenMethod = "subscriptions/listen";

// The content item answered while assistant access is off.
Json assistants_disabled_error();

// The tool of that exact name in the full catalogue (no entity types), or none.
std::optional<Json> find_tool(const ToolCatalogue& catalogue, std::string_view name);

// One request, answered as the method table says.
Task<std::expected<Json, RpcError>> handle_request(const McpServer& server, std::string method,
                                                   Json params, RequestContext context);

// The answer of a request served from memory (every method but tools/call, and tools/list
// while the editor is loading), or none.
std::optional<ImmediateAnswer> answer_now(const McpServer& server, const std::string& method,
                                          const Json& params, const RequestContext& context);

// The session's request handler over one `McpServer`.
class McpRequestHandler final : public RequestHandler {
 public:
  explicit McpRequestHandler(std::shared_ptr<const McpServer> server)
      : m_server(std::move(server)) {}

  Task<std::expected<Json, RpcError>> handle_request(std::string method, Json params,
                                                     RequestContext context) override;
  std::optional<ImmediateAnswer> answer_now(const std::string& method, const Json& params,
                                            const RequestContext& context) override;
  Json server_description() override;

 private:
  std::shared_ptr<const McpServer> m_server;
};

}  // namespace ornel::mcp
