#include "mcp/request_handler.h"

#include <array>
#include <chrono>
#include <utility>

#include "mcp/server_info.h"
#include "mcp/tool_filter.h"
#include "mcp/tools_changed.h"
#include "mcp/trace.h"

namespace ornel::mcp {

Json ToolResult::to_json() const {
  Json out = {{"content", content}};
  if (structured_content) out["structuredContent"] = *structured_content;
  if (is_error) out["isError"] = *is_error;
  return out;
}

ToolResult ToolResult::error_text(std::string text) {
  ToolResult result;
  result.content.push_back(text_content(std::move(text)));
  result.is_error = true;
  return result;
}

Json text_content(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

Json assistants_disabled_error() { return text_content(std::string(kAssistantsDisabledText)); }

std::optional<Json> find_tool(const ToolCatalogue& catalogue, std::string_view name) {
  for (Json& tool : catalogue.build_tools({})) {
    if (tool_name(tool) == name) return std::move(tool);
  }
  return std::nullopt;
}

namespace {

using Outcome = std::expected<Json, RpcError>;
using Method = Task<Outcome> (*)(const McpServer&, const std::string&, Json, RequestContext);

bool stateless(const RequestContext& context) {
  return !version_before(context.protocol_version, kStatelessVersion);
}

Json supported_versions() {
  Json versions = Json::array();
  for (std::string_view v : kProtocolVersions) versions.push_back(v);
  return versions;
}

Task<Outcome> not_found(const McpServer&, const std::string& method, Json, RequestContext) {
  co_return std::unexpected(method_not_found(method));
}

Task<Outcome> initialize(const McpServer&, const std::string&, Json params, RequestContext) {
  std::string requested;
  if (params.is_object()) {
    if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string()) {
      requested = it->get<std::string>();
    }
  }
  Json result = get_server_info();
  result["protocolVersion"] = negotiate_protocol_version(requested);
  co_return result;
}

Task<Outcome> ping(const McpServer&, const std::string& method, Json, RequestContext context) {
  if (stateless(context)) co_return std::unexpected(method_not_found(method));
  co_return Json::object();
}

Task<Outcome> discover(const McpServer&, const std::string&, Json, RequestContext) {
  Json result = get_server_info();
  result["supportedVersions"] = supported_versions();
  co_return result;
}

Task<Outcome> complete(const McpServer&, const std::string&, Json, RequestContext) {
  co_return Json{{"completion", {{"values", Json::array()}}}};
}

Task<Outcome> prompts(const McpServer&, const std::string&, Json, RequestContext) {
  co_return Json{{"prompts", Json::array()}};
}

Task<Outcome> resources(const McpServer&, const std::string&, Json, RequestContext) {
  co_return Json{{"resources", Json::array()}};
}

Task<Outcome> templates(const McpServer&, const std::string&, Json, RequestContext) {
  co_return Json{{"resourceTemplates", Json::array()}};
}

Task<Outcome> listen(const McpServer&, const std::string& method, Json, RequestContext context) {
  static std::atomic<std::uint64_t> next{0};
  if (!stateless(context)) co_return std::unexpected(method_not_found(method));
  co_return Json{{"listenerId", std::to_string(++next)}};
}

Task<Outcome> list(const McpServer& server, const std::string&, Json, RequestContext context) {
  std::optional<EditorReady> ready;
  if (server.editor_state) {
    const auto deadline = std::chrono::steady_clock::now() + server.editor_wait;
    for (;;) {
      auto now = server.editor_state->snapshot();
      if (const EditorReady* info = ready_info(now.value)) {
        ready = *info;
        break;
      }
      if (!std::holds_alternative<BridgeLoading>(now.value)) break;
      if (co_await server.editor_state->wait_change(now.version, deadline) != WatchWait::Changed) {
        const BridgeState last = server.editor_state->get();
        if (const EditorReady* info = ready_info(last)) ready = *info;
        break;
      }
    }
  }
  if (!ready) {
    spawn_tools_changed_notifier(server.editor_state, *server.notifier_started, context.peer,
                                 server.executor);
  }
  std::vector<Json> tools;
  if (server.catalogue) {
    tools = ready ? list_tools(*server.catalogue, ready->operations, ready->entity_types)
                  : list_tools(*server.catalogue, std::nullopt, {});
  }
  if (server.trace) {
    Json names = Json::array();
    for (const Json& tool : tools) names.push_back(tool_name(tool));
    write_trace(*server.trace, "list",
                Json{{"client", client_label(context)},
                     {"tools", std::move(names)},
                     {"editorReady", ready.has_value()}});
  }
  co_return Json{{"tools", std::move(tools)}};
}

Task<Outcome> call(const McpServer& server, const std::string&, Json params,
                   RequestContext context) {
  if (!params.is_object()) params = Json::object();
  auto name_it = params.find("name");
  if (name_it == params.end() || !name_it->is_string()) {
    co_return std::unexpected(invalid_params("tools/call: \"name\" must be a text"));
  }
  const std::string name = name_it->get<std::string>();
  Json arguments = Json::object();
  if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
    if (!it->is_object()) {
      co_return std::unexpected(invalid_params("tools/call: \"arguments\" must be an object"));
    }
    arguments = *it;
  }

  if (server.trace) {
    write_trace(*server.trace, "request",
                Json{{"id", context.id},
                     {"client", client_label(context)},
                     {"tool", name},
                     {"args", mask_secrets(arguments)}});
  }
  const auto started = std::chrono::steady_clock::now();

  ToolResult result;
  if (!load_mcp_prefs(server.app_data).enabled) {
    result.content = Json::array({assistants_disabled_error()});
    result.is_error = true;
  } else if (!server.catalogue || !find_tool(*server.catalogue, name)) {
    result = ToolResult::error_text("Unknown tool \"" + name + "\".");
  } else if (!server.tools) {
    result = ToolResult::error_text("Tool execution is not available in this build.");
  } else {
    auto outcome = co_await server.tools->call_tool(name, std::move(arguments), server, context);
    result = outcome ? std::move(*outcome) : ToolResult::error_text(std::move(outcome.error()));
  }

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  if (server.trace) {
    write_trace(*server.trace, "response",
                Json{{"id", context.id},
                     {"tool", name},
                     {"ms", ms},
                     {"isError", result.failed()},
                     {"content", result.content},
                     {"structured", result.structured_content.value_or(Json())}});
  }
  co_return result.to_json();
}

struct MethodRow {
  std::string_view name;
  Method run;
};

constexpr std::array<MethodRow, 18> kMethods = {{
    {"initialize", initialize},
    {"ping", ping},
    {"server/discover", discover},
    {"completion/complete", complete},
    {"logging/setLevel", not_found},
    {"prompts/list", prompts},
    {"resources/list", resources},
    {"resources/templates/list", templates},
    {"prompts/get", not_found},
    {"resources/read", not_found},
    {"resources/subscribe", not_found},
    {"resources/unsubscribe", not_found},
    {kListenMethod, listen},
    {"tasks/get", not_found},
    {"tasks/update", not_found},
    {"tasks/cancel", not_found},
    {"tools/list", list},
    {"tools/call", call},
}};

}  // namespace

Task<std::expected<Json, RpcError>> handle_request(const McpServer& server, std::string method,
                                                   Json params, RequestContext context) {
  for (const MethodRow& row : kMethods) {
    if (row.name == method)
      co_return co_await row.run(server, method, std::move(params), std::move(context));
  }
  co_return std::unexpected(method_not_found(method));
}

Task<std::expected<Json, RpcError>> McpRequestHandler::handle_request(std::string method,
                                                                      Json params,
                                                                      RequestContext context) {
  co_return co_await mcp::handle_request(*m_server, std::move(method), std::move(params),
                                         std::move(context));
}

Json McpRequestHandler::server_description() { return get_server_info(); }

}  // namespace ornel::mcp
