/*
 * Routes MCP requests through the fixed table kMethods: a row with a function is answered at once
 * from memory, and a row with nullptr (tools/list, tools/call) runs as a coroutine. answer_now
 * serves what it can without suspending and gives none for tools/call and for tools/list while the
 * editor loads; handle_request serves everything, waiting where needed. Listings come from the
 * server's ToolListCache by editor-state version, and after_listing writes the trace record and
 * may start the tools-changed notifier. Tool calls pass the access, catalogue and executor checks
 * before the tool runs, with trace records on both sides.
 */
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
  // Optional fields appear only when set; "isError" is written whenever is_error holds a value,
  // false included.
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
  // Builds the whole catalogue list with empty arguments on every lookup and scans it for an exact
  // name match.
  for (Json& tool : catalogue.build_tools({})) {
    if (tool_name(tool) == name) return std::move(tool);
  }
  return std::nullopt;
}

namespace {

using Outcome = std::expected<Json, RpcError>;
// A method answered from memory, at once.
using Now = Outcome (*)(const McpServer&, const std::string&, const Json&, const RequestContext&);

bool stateless(const RequestContext& context) {
  // Any version text sorting at or after kStatelessVersion counts as stateless.
  return !version_before(context.protocol_version, kStatelessVersion);
}

Json supported_versions() {
  Json versions = Json::array();
  for (std::string_view v : kProtocolVersions) versions.push_back(v);
  return versions;
}

Outcome not_found(const McpServer&, const std::string& method, const Json&,
                  const RequestContext&) {
  return std::unexpected(method_not_found(method));
}

Outcome initialize(const McpServer&, const std::string&, const Json& params,
                   const RequestContext&) {
  // A missing or non-text protocolVersion leaves `requested` empty, which negotiation answers with
  // the newest session version.
  std::string requested;
  if (params.is_object()) {
    if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string()) {
      requested = it->get<std::string>();
    }
  }
  Json result = get_server_info();
  result["protocolVersion"] = negotiate_protocol_version(requested);
  return result;
}

Outcome ping(const McpServer&, const std::string& method, const Json&,
             const RequestContext& context) {
  // ping belongs to the session protocols only; a stateless request gets method-not-found.
  if (stateless(context)) return std::unexpected(method_not_found(method));
  return Json::object();
}

Outcome discover(const McpServer&, const std::string&, const Json&, const RequestContext&) {
  Json result = get_server_info();
  result["supportedVersions"] = supported_versions();
  return result;
}

Outcome complete(const McpServer&, const std::string&, const Json&, const RequestContext&) {
  return Json{{"completion", {{"values", Json::array()}}}};
}

Outcome prompts(const McpServer&, const std::string&, const Json&, const RequestContext&) {
  return Json{{"prompts", Json::array()}};
}

Outcome resources(const McpServer&, const std::string&, const Json&, const RequestContext&) {
  return Json{{"resources", Json::array()}};
}

Outcome templates(const McpServer&, const std::string&, const Json&, const RequestContext&) {
  return Json{{"resourceTemplates", Json::array()}};
}

Outcome listen(const McpServer&, const std::string& method, const Json&,
               const RequestContext& context) {
  // One counter for the whole process; atomic, so concurrent calls get distinct ids, starting at
  // "1".
  static std::atomic<std::uint64_t> next{0};
  // Only stateless requests may listen; others get method-not-found.
  if (!stateless(context)) return std::unexpected(method_not_found(method));
  return Json{{"listenerId", std::to_string(++next)}};
}

// The listing of the state at `version`, built once per state.
std::shared_ptr<const ListedTools> listed_for(const McpServer& server, const BridgeState& state,
                                              std::uint64_t version) {
  // Without a shared cache, a one-time cache builds the listing and nothing is kept for the next
  // request.
  if (server.tool_list) return server.tool_list->get(server.catalogue.get(), state, version);
  ToolListCache once;
  return once.get(server.catalogue.get(), state, version);
}

// Starts the tools-changed notifier when the editor was not ready, and writes the list
// record: before the answer, so that whoever has the answer finds the record.
void after_listing(const McpServer& server, const ListedTools& listed,
                   const RequestContext& context) {
  if (!listed.editor_ready) {
    spawn_tools_changed_notifier(server.editor_state, *server.notifier_started, context.peer,
                                 server.executor);
  }
  if (server.trace) {
    write_trace(*server.trace, "list",
                Json{{"client", client_label(context)},
                     {"tools", listed.names},
                     {"editorReady", listed.editor_ready}});
  }
}

// tools/list at once, unless the editor is still loading (the list then waits for it).
std::optional<ImmediateAnswer> list_now(const McpServer& server, const RequestContext& context) {
  std::shared_ptr<const ListedTools> listed;
  if (!server.editor_state) {
    // With no editor state at all, the list is built for BridgeUnsupported at version 0.
    listed = listed_for(server, BridgeUnsupported{}, 0);
  } else {
    const std::uint64_t version = server.editor_state->version();
    // The version lookup avoids a snapshot on a cache hit; on a miss the snapshot's own version is
    // used, which may be newer than `version`.
    if (server.tool_list) listed = server.tool_list->find(server.catalogue.get(), version);
    if (!listed) {
      auto now = server.editor_state->snapshot();
      listed = listed_for(server, now.value, now.version);
    }
  }
  // Returning none here sends tools/list to list(), which waits for the editor.
  if (listed->editor_loading) return std::nullopt;
  after_listing(server, *listed, context);
  // The first member stays an empty Json; the answer uses the listing's result_text.
  return ImmediateAnswer{Json(), listed->result_text};
}

Task<Outcome> list(const McpServer& server, const std::string&, Json, RequestContext context) {
  std::shared_ptr<const ListedTools> listed;
  if (server.editor_state) {
    // The deadline is fixed once, so repeated wake-ups cannot stretch the whole wait beyond
    // editor_wait.
    const auto deadline = std::chrono::steady_clock::now() + server.editor_wait;
    auto now = server.editor_state->snapshot();
    while (std::holds_alternative<BridgeLoading>(now.value)) {
      // Each pass waits for a change past the last seen version, then snapshots again; any result
      // other than Changed (as at the deadline) stops waiting, and the current state is listed
      // even when it is still loading.
      const WatchWait waited = co_await server.editor_state->wait_change(now.version, deadline);
      now = server.editor_state->snapshot();
      if (waited != WatchWait::Changed) break;
    }
    listed = listed_for(server, now.value, now.version);
  } else {
    listed = listed_for(server, BridgeUnsupported{}, 0);
  }
  // Unlike list_now, this path records a listing even when the editor still loads.
  after_listing(server, *listed, context);
  co_return listed->result;
}

Task<Outcome> call(const McpServer& server, const std::string&, Json params,
                   RequestContext context) {
  // Non-object params become an empty object, so the name check below answers invalid-params.
  if (!params.is_object()) params = Json::object();
  auto name_it = params.find("name");
  if (name_it == params.end() || !name_it->is_string()) {
    co_return std::unexpected(invalid_params("tools/call: \"name\" must be a text"));
  }
  const std::string name = name_it->get<std::string>();
  Json arguments = Json::object();
  // Null or absent arguments become an empty object; any other non-object value is refused.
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
  // Timing starts after the checks above, so "ms" covers the access checks and the tool run.
  const auto started = std::chrono::steady_clock::now();

  ToolResult result;
  // Preferences are loaded on every call instead of once for the session.
  if (!load_mcp_prefs(server.app_data).enabled) {
    result.content = Json::array({assistants_disabled_error()});
    result.is_error = true;
  } else if (!server.catalogue || !find_tool(*server.catalogue, name)) {
    // These refusals are tool results with isError set, not JSON-RPC errors, so the client
    // receives the text as tool content.
    result = ToolResult::error_text("Unknown tool \"" + name + "\".");
  } else if (!server.tools) {
    result = ToolResult::error_text("Tool execution is not available in this build.");
  } else {
    auto outcome = co_await server.tools->call_tool(name, std::move(arguments), server, context);
    // A failed outcome's error text becomes an error result.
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

// One table row: the method name and, when not null, the function that answers it from memory.
struct MethodRow {
  std::string_view name;
  Now now;  // none: the method runs on its own task
};

// Searched linearly by name; the declared size must match the number of rows. Rows with not_found
// are listed methods answered with method-not-found.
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
    {"tools/list", nullptr},
    {"tools/call", nullptr},
}};

const MethodRow* find_method(std::string_view method) {
  for (const MethodRow& row : kMethods) {
    if (row.name == method) return &row;
  }
  return nullptr;
}

}  // namespace

std::optional<ImmediateAnswer> answer_now(const McpServer& server, const std::string& method,
                                          const Json& params, const RequestContext& context) {
  const MethodRow* row = find_method(method);
  // Unknown methods are answered at once with method-not-found, so they never reach a task.
  if (row == nullptr) return ImmediateAnswer{std::unexpected(method_not_found(method)), nullptr};
  if (row->now) return ImmediateAnswer{row->now(server, method, params, context), nullptr};
  // tools/call falls through to none, always needing its task.
  if (method == "tools/list") return list_now(server, context);
  return std::nullopt;
}

Task<std::expected<Json, RpcError>> handle_request(const McpServer& server, std::string method,
                                                   Json params, RequestContext context) {
  const MethodRow* row = find_method(method);
  if (row == nullptr) co_return std::unexpected(method_not_found(method));
  // The lookup is repeated here so that handle_request answers correctly even without answer_now
  // being tried first.
  if (row->now) co_return row->now(server, method, params, context);
  if (method == "tools/list") {
    co_return co_await list(server, method, std::move(params), std::move(context));
  }
  // The only other row without a function is tools/call.
  co_return co_await call(server, method, std::move(params), std::move(context));
}

Task<std::expected<Json, RpcError>> McpRequestHandler::handle_request(std::string method,
                                                                      Json params,
                                                                      RequestContext context) {
  co_return co_await mcp::handle_request(*m_server, std::move(method), std::move(params),
                                         std::move(context));
}

std::optional<ImmediateAnswer> McpRequestHandler::answer_now(const std::string& method,
                                                             const Json& params,
                                                             const RequestContext& context) {
  return mcp::answer_now(*m_server, method, params, context);
}

Json McpRequestHandler::server_description() { return get_server_info(); }

}  // namespace ornel::mcp
