/*
 * Routes an editor operation either to a desktop window over the live channel or to the hidden
 * editor page of this process, and carries out the hidden exchange. A call naming a window or a
 * copied path with an operation from LIVE_OPERATIONS goes to server.live; a window call for any
 * other operation fails; everything else runs hidden. The hidden run waits on the bridge's state
 * for the page's announcement, takes the bridge's operation lock, registers a pending call under a
 * fresh id, evaluates a call script through EditorPage, and races the reply against the time limit
 * and cancellation. AppEditorPage performs the evaluation on the app's main thread and hands the
 * result back to the coroutine through a one-shot channel.
 */
#include "mcp/editor_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "core/paths.h"
#include "mcp/cancellation.h"
#include "mcp/live_client.h"
#include "mcp/progress.h"

namespace ornel::mcp {

bool is_live_operation(std::string_view operation) {
  return std::find(LIVE_OPERATIONS.begin(), LIVE_OPERATIONS.end(), operation) !=
         LIVE_OPERATIONS.end();
}

namespace {

// A value that throws while being written becomes the literal null.
std::string json_text_or_null(const Json& value) {
  try {
    return dump_compact(value);
  } catch (const std::exception&) {
    return "null";
  }
}

}  // namespace

std::string hidden_call_script(std::uint64_t id, std::string_view operation, const Json& args) {
  // Writes the operation name as a quoted JSON string, replacing invalid UTF-8 instead of
  // throwing.
  const std::string op =
      Json(std::string(operation)).dump(-1, ' ', false, Json::error_handler_t::replace);
  return fmt::format("window.__ornelMcpCall && window.__ornelMcpCall({}, {}, {});", id, op,
                     json_text_or_null(args));
}

std::string hidden_cancel_script(std::uint64_t id) {
  return fmt::format("window.__ornelMcpCancel && window.__ornelMcpCancel({});", id);
}

// ---- the page of a window of the app ----

namespace {

using EvalResult = std::expected<void, EditorError>;

class AppEditorPage final : public EditorPage {
 public:
  AppEditorPage(host::App& app, std::string label) : m_app(&app), m_label(std::move(label)) {}

  Task<EvalResult> evaluate(std::string script) override {
    auto [sender, receiver] = OneShot<EvalResult>::make(co_await asio::this_coro::executor);
    // The sender is held through a shared_ptr that the posted closure captures, and the closure
    // sends exactly one result on each of its paths.
    auto shared = std::make_shared<OneShot<EvalResult>::Sender>(std::move(sender));
    const bool posted =
        m_app->post_to_main([app = m_app, label = m_label, script = std::move(script), shared] {
          host::WindowPtr window = app->window(label);
          if (!window || !window->alive()) {
            shared->send(std::unexpected(editor_error(kUnavailable, kPageNotOpenText)));
            return;
          }
          auto done = window->eval_script(script);
          if (done) {
            shared->send(EvalResult());
          } else {
            shared->send(std::unexpected(editor_error_detail(kUnavailable, done.error())));
          }
        });
    // If post_to_main refuses the task, the page is treated as not open.
    if (!posted) co_return std::unexpected(editor_error(kUnavailable, kPageNotOpenText));
    // None: the main loop ended before it ran the evaluation.
    auto result = co_await receiver.receive();
    if (!result) co_return std::unexpected(editor_error(kUnavailable, kPageNotOpenText));
    co_return std::move(*result);
  }

 private:
  host::App* m_app;
  std::string m_label;
};

}  // namespace

std::shared_ptr<EditorPage> app_editor_page(host::App& app, std::string label) {
  return std::make_shared<AppEditorPage>(app, std::move(label));
}

// ---- the runner ----

EditorRunner::EditorRunner(std::shared_ptr<Bridge> bridge, std::shared_ptr<EditorPage> page,
                           RunnerLimits limits)
    : m_bridge(std::move(bridge)), m_page(std::move(page)), m_limits(limits) {}

Task<std::expected<EditorOutcome, std::string>> EditorRunner::run_editor_operation(
    const McpServer& server, const RequestContext& context, CallContext& call,
    std::string operation, Json arguments) {
  const bool for_window = call.copy_path.has_value() || call.window.has_value();
  if (for_window && is_live_operation(operation)) {
    co_return co_await run_in_window(server, context, call, std::move(operation),
                                     std::move(arguments));
  }
  // A copy path without a window, for a non-live operation, still runs hidden.
  if (call.window) co_return std::unexpected(std::string(kNotInWindowText));
  auto outcome =
      co_await run_hidden(server, context, call, std::move(operation), std::move(arguments));
  if (!outcome) co_return std::unexpected(editor_error_hint(outcome.error()));
  co_return std::move(*outcome);
}

Task<std::expected<EditorOutcome, std::string>> EditorRunner::run_in_window(
    const McpServer& server, const RequestContext& context, const CallContext& call,
    std::string operation, Json arguments) {
  if (!server.live) co_return std::unexpected(std::string(kDesktopNotRunning));
  LiveRun run;
  run.path = call.copy_path;
  run.window = call.window;
  run.operation = std::move(operation);
  // "input" and "password" are removed only from object arguments; argument values of any other
  // kind pass unchanged.
  if (arguments.is_object()) {
    arguments.erase("input");
    arguments.erase("password");
  }
  run.args = std::move(arguments);
  for (const auto& [token, path] : call.inputs) {
    // The copied document is already sent as run.path, so it is left out of the inputs.
    if (call.copy_path && same_path(path, *call.copy_path)) continue;
    run.inputs.emplace(token, path);
  }
  run.based_on = call.based_on;

  auto progress = progress_sender_for(context, server.executor);
  std::optional<ProgressSender> sender;
  if (progress) sender = progress->sender;
  auto answer = co_await server.live->live_call(std::move(run), std::move(sender), context.cancel);
  if (progress) progress->forwarder.stop();
  if (!answer) co_return std::unexpected(editor_error_hint(answer.error()));

  EditorOutcome outcome;
  outcome.outputs = std::move(answer->outputs);
  Json reply = std::move(answer->result);
  // A "value" key of an object reply is moved into outcome.value and the rest becomes window_info.
  // A reply of any other kind becomes window_info whole.
  if (reply.is_object()) {
    if (auto it = reply.find("value"); it != reply.end()) {
      outcome.value = std::move(*it);
      reply.erase(it);
    }
    outcome.window_info = std::move(reply);
  } else {
    outcome.window_info = std::move(reply);
  }
  co_return outcome;
}

Task<std::expected<EditorReady, EditorError>> EditorRunner::wait_for_editor() {
  const auto& state = m_bridge->state();
  // The deadline is fixed once, so several state changes during the wait do not extend it beyond
  // ready_wait.
  const auto deadline = std::chrono::steady_clock::now() + m_limits.ready_wait;
  for (;;) {
    auto now = state->snapshot();
    if (const auto* ready = std::get_if<BridgeReady>(&now.value)) co_return ready->info;
    if (const auto* away = std::get_if<BridgeRedirected>(&now.value)) {
      co_return std::unexpected(editor_error_detail(
          kSignedOut, away->url.empty() ? std::string(kSignedOutNoAddressText)
                                        : fmt::format(fmt::runtime(kSignedOutFormat), away->url)));
    }
    if (std::holds_alternative<BridgeUnsupported>(now.value)) {
      co_return std::unexpected(editor_error(kUnsupported, kNoMcpSupportText));
    }
    switch (co_await state->wait_change(now.version, deadline)) {
      case WatchWait::Changed:
        continue;
      case WatchWait::Closed:
        co_return std::unexpected(editor_error(kUnavailable, kPageClosedText));
      case WatchWait::TimedOut:
        break;
    }
    // On time-out, a page that was never seen means the editor did not load, while a page seen
    // without an announcement means it has no MCP support.
    if (!m_bridge->editor_page_seen()) {
      co_return std::unexpected(editor_error(kUnavailable, kNotLoadedText));
    }
    // An editor page loaded and never announced itself: later runs fail at once.
    if (std::holds_alternative<BridgeLoading>(state->get())) state->set(BridgeUnsupported{});
    co_return std::unexpected(editor_error(kUnsupported, kNoMcpSupportText));
  }
}

Task<std::expected<EditorOutcome, EditorError>> EditorRunner::run_hidden(
    const McpServer& server, const RequestContext& context, const CallContext& call,
    std::string operation, Json arguments) {
  auto progress = progress_sender_for(context, server.executor);
  std::map<std::string, fs::path> inputs = call.inputs;

  auto ready = co_await wait_for_editor();
  if (!ready) {
    if (progress) progress->forwarder.stop();
    co_return std::unexpected(std::move(ready.error()));
  }
  if (!ready->offers(operation)) {
    if (progress) progress->forwarder.stop();
    const std::string version = ready->version.empty() ? "unknown" : ready->version;
    co_return std::unexpected(editor_error_detail(
        kUnsupported, fmt::format(fmt::runtime(kOperationNotOfferedFormat), version, operation)));
  }

  // Hidden calls run one at a time: the guard is held from before the id is taken until the
  // pending call is removed.
  AsyncLock::Guard guard = co_await m_bridge->operation_lock().lock();
  const std::uint64_t id = m_bridge->take_call_id();
  auto [reply_sender, reply_receiver] = OneShot<EditorReply>::make(server.executor);
  PendingCall pending;
  pending.reply.emplace(std::move(reply_sender));
  pending.inputs = std::move(inputs);
  if (progress) pending.progress = progress->sender;
  // The pending call is registered before the script runs, so the call is known under `id` by the
  // time the page can act on it.
  m_bridge->add_call(id, std::move(pending));

  EditorReply outcome = std::unexpected(editor_error(kInternal, kNoAnswerText));
  auto evaluated = co_await m_page->evaluate(hidden_call_script(id, operation, arguments));
  if (!evaluated) {
    outcome = std::unexpected(std::move(evaluated.error()));
  } else {
    using namespace asio::experimental::awaitable_operators;
    // Branch 0 is the page's reply, 1 the operation limit and 2 the caller's cancellation.
    // raced_call_outcome maps them to the reply, TIMEOUT or CANCELLED.
    auto first = co_await (reply_receiver.receive() || wait_for(m_limits.operation_limit) ||
                           wait_stopped(context.cancel));
    outcome = raced_call_outcome(first);
  }
  // Any failure, including a failed evaluation, also asks the page to cancel the call. The result
  // of that evaluation is ignored.
  if (!outcome) (void)co_await m_page->evaluate(hidden_cancel_script(id));

  OutputFiles outputs;
  // The pending call is removed on every path, but its outputs reach the caller only on success.
  if (auto removed = m_bridge->remove_call(id)) outputs = std::move(removed->outputs);
  guard.release();
  if (progress) progress->forwarder.stop();

  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return EditorOutcome{std::move(*outcome), std::nullopt, std::move(outputs)};
}

}  // namespace ornel::mcp
