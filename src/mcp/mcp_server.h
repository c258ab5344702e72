// The MCP server state of the process and the seams to the layers it calls: the tool
// catalogue, tool execution (`call_tool`) and the editor-operation runner.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/bridge_state.h"
#include "mcp/prefs.h"
#include "mcp/session.h"
#include "mcp/trace.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

// The registry of working copies; defined and filled by tool execution.
struct WorkingCopies;
// The client of the desktop program's live channel (mcp/live_client.h).
class LiveClient;

// An MCP tool result ("CallToolResult").
struct ToolResult {
  Json content = Json::array();
  std::optional<Json> structured_content;
  std::optional<bool> is_error;

  Json to_json() const;
  bool failed() const { return is_error.value_or(false); }
  // One text item and isError true.
  static ToolResult error_text(std::string text);
};

Json text_content(std::string text);

// The tool catalogue. Each element is the MCP JSON form of one tool ("name", "title",
// "description", "inputSchema", "annotations"), in catalogue order, built afresh with
// `entity_types` as the allowed values of every "types" argument.
class ToolCatalogue {
 public:
  virtual ~ToolCatalogue() = default;
  virtual std::vector<Json> build_tools(const std::vector<std::string>& entity_types) const = 0;
};

struct McpServer;

// The `tools/list` answer for one editor state, built once (mcp/tool_filter.h).
class ToolListCache;
std::shared_ptr<ToolListCache> make_tool_list_cache();

// Tool execution: runs one `tools/call` for a tool the catalogue holds, with its arguments
// object (empty when the request had none). An error text, or a cancelled request, becomes
// a tool result with isError true at the caller.
class ToolCaller {
 public:
  virtual ~ToolCaller() = default;
  virtual Task<std::expected<ToolResult, std::string>> call_tool(std::string name, Json arguments,
                                                                 const McpServer& server,
                                                                 const RequestContext& context) = 0;
};

// One tool call's record, built by tool execution and lent to the editor-operation runner.
struct CallContext {
  std::vector<fs::path> folders;      // authorized folders of the call
  std::optional<fs::path> copy_path;  // the document, when it goes to a desktop window
  std::optional<std::string> window;  // label of the desktop window showing it
  std::optional<std::string> document_name;
  std::optional<Json> based_on;
  std::map<std::string, fs::path> inputs;  // "in0", "in1"... to file path
};

using OutputFiles = std::map<std::string, std::vector<std::uint8_t>>;

// The successful result of one editor operation.
struct EditorOutcome {
  Json value;
  std::optional<Json> window_info;  // only after a run in a desktop window
  OutputFiles outputs;
};

// Runs one editor operation in the hidden editor or a desktop window. Failures are texts
// for the assistant.
class EditorOperationRunner {
 public:
  virtual ~EditorOperationRunner() = default;
  virtual Task<std::expected<EditorOutcome, std::string>> run_editor_operation(
      const McpServer& server, const RequestContext& context, CallContext& call,
      std::string operation, Json arguments) = 0;
};

// The MCP server handler of the process, shared read-only by the session and every request.
struct McpServer {
  asio::any_io_executor executor;                  // the asynchronous runtime
  AppDataDir app_data;                             // settings and trace live below it
  std::vector<fs::path> fixed_roots;               // "--root" options, then ORNEL_MCP_ROOTS
  std::shared_ptr<BridgeStateWatch> editor_state;  // the hidden editor's watched state
  std::shared_ptr<std::atomic<bool>> notifier_started = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<WorkingCopies> working_copies;
  std::shared_ptr<const TraceLog> trace;
  std::shared_ptr<const ToolCatalogue> catalogue;
  std::shared_ptr<ToolCaller> tools;
  std::shared_ptr<EditorOperationRunner> runner;
  std::shared_ptr<LiveClient> live;  // none: no desktop program can be reached
  std::shared_ptr<ToolListCache> tool_list = make_tool_list_cache();

  std::chrono::steady_clock::duration editor_wait =
      std::chrono::seconds(20);  // tools/list waits this long
  std::chrono::steady_clock::duration roots_time_limit =
      std::chrono::seconds(10);  // for the client's roots/list
};

}  // namespace ornel::mcp
