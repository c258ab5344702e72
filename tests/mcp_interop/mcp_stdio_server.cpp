// A stand-in for "ornel-desktop --mcp" for the interoperability test: the real MCP session
// on standard input and output, the real settings, trace and authorized folders, with a
// small tool catalogue, tool execution and editor bridge of its own in place of the
// hidden editor window. Settings and trace live where the program keeps them
// ($XDG_CONFIG_HOME/<identifier>/mcp).
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>

#include "access/app_context.h"
#include "host/runtime.h"
#include "mcp/authorized_folders.h"
#include "mcp/mcp_server.h"
#include "mcp/progress.h"
#include "mcp/request_handler.h"
#include "mcp/run_session.h"
#include "platform/folders.h"

namespace {

using namespace ornel;
using namespace ornel::mcp;

// Builds a tool description with a single optional string argument, "path", and rejects any other
// argument. Read-only tools are also marked idempotent.
Json tool(std::string_view name, std::string_view title, bool read_only) {
  return Json{{"name", name},
              {"title", title},
              {"description", std::string(title) + " (test catalogue)."},
              {"inputSchema",
               {{"type", "object"},
                {"properties",
                 {{"path", {{"type", "string"}, {"description", "Absolute path of the PDF."}}}}},
                {"additionalProperties", false}}},
              {"annotations",
               {{"title", title},
                {"readOnlyHint", read_only},
                {"destructiveHint", false},
                {"idempotentHint", read_only},
                {"openWorldHint", false}}}};
}

class TestCatalogue final : public ToolCatalogue {
 public:
  // Returns the same three tools whatever strings it is given.
  std::vector<Json> build_tools(const std::vector<std::string>&) const override {
    return {tool("pdf_info", "PDF information", true), tool("pdf_ocr", "OCR PDF", false),
            tool("pdf_show", "Show PDF in Ornel", false)};
  }
};

// The editor page's part: two progress reports, then the operation's name as its value.
class TestRunner final : public EditorOperationRunner {
 public:
  Task<std::expected<EditorOutcome, std::string>> run_editor_operation(
      const McpServer& server, const RequestContext& context, CallContext&, std::string operation,
      Json) override {
    // The progress reports and the 50 ms pause happen only when the request yields a progress
    // sender. Without one, the operation name comes back at once.
    auto progress = progress_sender_for(context, server.executor);
    if (progress) {
      send_progress(progress->sender, ProgressReport{1, 2, "page 1"});
      send_progress(progress->sender, ProgressReport{2, 2, "page 2"});
      co_await sleep_for(std::chrono::milliseconds(50));
    }
    // The operation's name is the whole result value, and the arguments are ignored. For example,
    // "ocr" gives the JSON string "ocr".
    co_return EditorOutcome{Json(operation), std::nullopt, {}};
  }
};

// pdf_info answers the call's authorized folders; pdf_ocr runs through the runner.
class TestTools final : public ToolCaller {
 public:
  Task<std::expected<ToolResult, std::string>> call_tool(std::string name, Json arguments,
                                                         const McpServer& server,
                                                         const RequestContext& context) override {
    ToolResult result;
    // Any name other than pdf_info, including pdf_show, is run through the runner as "ocr".
    if (name == "pdf_info") {
      Json folders = Json::array();
      for (const auto& f : co_await authorized_folders(server, context))
        folders.push_back(f.string());
      // The folders appear twice: as compact JSON in the text content and as structured content.
      result.content.push_back(text_content("Authorized folders: " + dump_compact(folders)));
      result.structured_content = Json{{"folders", std::move(folders)}};
      co_return result;
    }
    CallContext call;
    auto outcome = co_await server.runner->run_editor_operation(server, context, call, "ocr",
                                                                std::move(arguments));
    // A runner failure is passed on as the tool's error.
    if (!outcome) co_return std::unexpected(outcome.error());
    // With TestRunner this produces "ran ocr".
    result.content.push_back(text_content("ran " + outcome->value.get<std::string>()));
    co_return result;
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto context = build_app_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    // Exit code 101 marks a failure to build the app context, after its error has been printed on
    // stderr.
    return 101;
  }
  auto server = std::make_shared<McpServer>();
  server->executor = shared_runtime().executor();
  server->app_data = platform::app_data_dir(context->identifier);
  // Reads each "--root X" pair, and ++i skips the value. A trailing "--root" with no value is
  // ignored. For example, "--root /a --root /b" gives the fixed roots /a and /b.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--root") server->fixed_roots.emplace_back(argv[++i]);
  }
  // The editor bridge is ready from the start and offers the operations "info" and "ocr".
  server->editor_state =
      std::make_shared<BridgeStateWatch>(BridgeReady{EditorReady{"test", 1, {"info", "ocr"}, {}}});
  server->trace = std::make_shared<TraceLog>(make_trace_log(server->app_data));
  server->catalogue = std::make_shared<TestCatalogue>();
  server->tools = std::make_shared<TestTools>();
  server->runner = std::make_shared<TestRunner>();

  std::promise<void> ended;
  spawn_mcp_server(server, [&ended] { ended.set_value(); });
  // Blocks until the session's end callback fires.
  ended.get_future().wait();
  std::fflush(nullptr);
  // _Exit skips destructors and atexit handlers, so any pending output is flushed first.
  std::_Exit(0);
}
