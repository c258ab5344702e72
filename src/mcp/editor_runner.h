// The editor-operation runner: where one editor operation runs (a desktop window over the
// live channel, or the hidden editor of this process) and, for the hidden editor, the whole
// exchange: the wait for the page's announcement, the pending call, the page call, and the
// wait for its reply with a time limit and cancellation.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/json.h"
#include "host/app.h"
#include "host/runtime.h"
#include "mcp/bridge.h"
#include "mcp/editor_contract.h"
#include "mcp/mcp_server.h"

namespace ornel::mcp {

// The editor operations that may run in a desktop window.
inline constexpr std::array<std::string_view, 29> LIVE_OPERATIONS = {"info",
                                                                     "getText",
                                                                     "textBlocks",
                                                                     "renderPage",
                                                                     "getForm",
                                                                     "getComments",
                                                                     "entityTypes",
                                                                     "detectEntities",
                                                                     "editPages",
                                                                     "annotate",
                                                                     "watermark",
                                                                     "editText",
                                                                     "moveTextBlock",
                                                                     "layoutTextBlock",
                                                                     "fillForm",
                                                                     "replyComment",
                                                                     "ocr",
                                                                     "redact",
                                                                     "entities",
                                                                     "markEntities",
                                                                     "markOccurrence",
                                                                     "dismissEntities",
                                                                     "addArea",
                                                                     "updateArea",
                                                                     "removeMarks",
                                                                     "findText",
                                                                     "applyRedaction",
                                                                     "exportDocument",
                                                                     "entityModel"};

bool is_live_operation(std::string_view operation);

// Texts of the runner's failures.
inline constexpr std::string_view kNotInWindowText =
    "This tool cannot run on the document open in Ornel. Duplicate it with "
    "pdf_duplicate_current, then use the file it creates.";
inline constexpr std::string_view kSignedOutFormat =
    "The Ornel editor did not open (the page went to {}). Open Ornel Desktop, sign in, then try "
    "again.";
// When the page left the editor for an address it did not report.
inline constexpr std::string_view kSignedOutNoAddressText =
    "The Ornel editor did not open (the page left the editor). Open Ornel Desktop, sign in, "
    "then try again.";
inline constexpr std::string_view kNoMcpSupportText =
    "The Ornel editor loaded but did not offer its tools to MCP. Either you are not signed in "
    "(open Ornel Desktop, sign in, then restart the MCP server) or this version of the editor "
    "does not support MCP yet.";
inline constexpr std::string_view kOperationNotOfferedFormat =
    "This version of the Ornel editor ({}) does not offer \"{}\" to MCP yet.";
inline constexpr std::string_view kPageClosedText = "The Ornel editor page was closed.";
inline constexpr std::string_view kNotLoadedText =
    "The Ornel editor did not load within 2 minutes. The first start needs an internet "
    "connection.";
inline constexpr std::string_view kPageNotOpenText = "The Ornel editor page is not open.";
inline constexpr std::string_view kNoAnswerText = "The editor did not answer.";
inline constexpr std::string_view kTimedOutText =
    "The operation took more than 30 minutes and was stopped.";
inline constexpr std::string_view kCancelledText = "The operation was cancelled.";

// The outcome of a page call raced, in this order, against the operation limit and the caller's
// cancellation: the page's reply (an empty reply is "no answer"), the time-out or the
// cancellation. A race with a fourth branch ends with `fourth_branch` when that branch wins.
template <class Raced>
EditorReply raced_call_outcome(Raced& first,
                               const EditorError& fourth_branch = editor_error(kInternal,
                                                                               kNoAnswerText)) {
  switch (first.index()) {
    case 0: {
      auto& reply = std::get<0>(first);
      if (reply) return std::move(*reply);
      return std::unexpected(editor_error(kInternal, kNoAnswerText));
    }
    case 1:
      return std::unexpected(editor_error(kTimeout, kTimedOutText));
    case 2:
      return std::unexpected(editor_error(kCancelled, kCancelledText));
    default:
      return std::unexpected(fourth_branch);
  }
}

// "window.__ornelMcpCall && window.__ornelMcpCall(id, "op", args);" (args "null" when they
// cannot be written as JSON).
std::string hidden_call_script(std::uint64_t id, std::string_view operation, const Json& args);
// "window.__ornelMcpCancel && window.__ornelMcpCancel(id);"
std::string hidden_cancel_script(std::uint64_t id);

// The hidden editor page as the runner reaches it.
class EditorPage {
 public:
  virtual ~EditorPage() = default;
  // Evaluates the script in the page without waiting for it: UNAVAILABLE "The Ornel editor
  // page is not open." without the window, UNAVAILABLE with the framework's text when the
  // evaluation fails.
  virtual Task<std::expected<void, EditorError>> evaluate(std::string script) = 0;
};

// The page of the window `label`, reached on the main thread of `app`.
std::shared_ptr<EditorPage> app_editor_page(host::App& app,
                                            std::string label = std::string(kMcpEditorLabel));

struct RunnerLimits {
  std::chrono::steady_clock::duration ready_wait = std::chrono::seconds(120);
  std::chrono::steady_clock::duration operation_limit = std::chrono::seconds(1800);
};

class EditorRunner final : public EditorOperationRunner {
 public:
  EditorRunner(std::shared_ptr<Bridge> bridge, std::shared_ptr<EditorPage> page,
               RunnerLimits limits = {});

  Task<std::expected<EditorOutcome, std::string>> run_editor_operation(
      const McpServer& server, const RequestContext& context, CallContext& call,
      std::string operation, Json arguments) override;

 private:
  Task<std::expected<EditorOutcome, EditorError>> run_hidden(const McpServer& server,
                                                             const RequestContext& context,
                                                             const CallContext& call,
                                                             std::string operation, Json arguments);
  Task<std::expected<EditorOutcome, std::string>> run_in_window(const McpServer& server,
                                                                const RequestContext& context,
                                                                const CallContext& call,
                                                                std::string operation,
                                                                Json arguments);
  Task<std::expected<EditorReady, EditorError>> wait_for_editor();

  std::shared_ptr<Bridge> m_bridge;
  std::shared_ptr<EditorPage> m_page;
  RunnerLimits m_limits;
};

}  // namespace ornel::mcp
