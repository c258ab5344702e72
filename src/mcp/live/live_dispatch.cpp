/*
 * Turns each live request into work in the editor windows. Anything that touches a window or a
 * shell hook is posted to the main thread through on_main and awaited there, while waiting,
 * polling and racing stay in the coroutine. dispatch_live_request checks the MCP preference, then
 * handles LiveCurrent, LiveExport, LiveRun and LiveShow. Runs and shows find or open a window
 * through open_document_for_live, which waits until the editor has announced itself and holds the
 * document. run_live_operation registers a LivePendingCall in Host::pending, evaluates the page's
 * live call script, races the reply against time limits, cancellation and window closing, then
 * removes the record. The assistant-window helpers keep a set of labels whose titles carry a
 * suffix.
 */
#include "mcp/live/live_dispatch.h"

#include <fmt/format.h>

#include "core/language.h"
#include "core/paths.h"
#include "mcp/cancellation.h"
#include "mcp/editor_runner.h"
#include "mcp/live/live_calls.h"
#include "shell/editor_rules.h"
#include "shell/states.h"

namespace ornel::mcp {
namespace {

using Clock = std::chrono::steady_clock;

// A value that cannot be dumped becomes the JavaScript literal null, so the generated script stays
// well formed.
std::string json_or_null(const Json& value) {
  try {
    return dump_compact(value);
  } catch (const std::exception&) {
    return "null";
  }
}

// Runs `f` on the main thread and hands its result back; none when it could not be posted
// or the loop ended before it ran.
template <class F>
Task<std::optional<std::invoke_result_t<F>>> on_main(host::App& app, F f) {
  using R = std::invoke_result_t<F>;
  auto [sender, receiver] = OneShot<R>::make(co_await asio::this_coro::executor);
  auto shared = std::make_shared<typename OneShot<R>::Sender>(std::move(sender));
  auto work = [shared, f = std::move(f)]() mutable { (void)shared->send(f()); };
  // If the work cannot be posted, the caller gets none at once and does not wait on the receiver.
  if (!app.post_to_main(std::move(work))) co_return std::nullopt;
  co_return co_await receiver.receive();
}

// Every caller runs this inside an on_main task, so the window lookup happens on the main thread.
bool alive(host::App& app, const std::string& label) {
  host::WindowPtr window = app.window(label);
  return window && window->alive();
}

LiveOutcome failure(std::string_view code, std::string_view message) {
  return std::unexpected(editor_error(code, message));
}

}  // namespace

std::string live_call_script(std::uint64_t id, std::string_view operation, const Json& args,
                             const std::optional<Json>& based_on) {
  // The operation becomes a JSON string literal, with invalid UTF-8 replaced. For example, an
  // operation named a"b becomes "a\"b", so a quote cannot end the string early.
  const std::string op =
      Json(std::string(operation)).dump(-1, ' ', false, Json::error_handler_t::replace);
  // With id 7, operation exportDocument and args {}, this gives: window.__ornelMcpLiveCall &&
  // window.__ornelMcpLiveCall(7, "exportDocument", {}, null); The && guard makes a page without
  // the host script evaluate to false instead of throwing.
  return fmt::format("window.__ornelMcpLiveCall && window.__ornelMcpLiveCall({}, {}, {}, {});", id,
                     op, json_or_null(args), based_on ? json_or_null(*based_on) : "null");
}

std::string live_cancel_script(std::uint64_t id) {
  return fmt::format("window.__ornelMcpLiveCancel && window.__ornelMcpLiveCancel({});", id);
}

LiveDispatch::LiveDispatch(host::App& app, ShellHooks hooks, LiveHostSetup setup)
    : m_app(app), m_hooks(std::move(hooks)), m_setup(std::move(setup)) {}

Task<bool> LiveDispatch::window_exists(const std::string& label) {
  auto check = [app = &m_app, label] { return alive(*app, label); };
  auto exists = co_await on_main(m_app, std::move(check));
  // If the check never ran on the main thread, the window counts as gone.
  co_return exists.value_or(false);
}

Task<LiveOutcome> LiveDispatch::dispatch_live_request(LiveRequest request, ProgressSender progress,
                                                      std::stop_token cancel) {
  // The preferences are read again for each request, so turning MCP off applies to the next
  // request.
  if (!load_mcp_prefs(m_setup.app_data).enabled) co_return failure(kMcpOff, kMcpOffText);

  if (std::holds_alternative<LiveCurrent>(request)) {
    auto ask = [app = &m_app, hook = m_hooks.current_document] {
      return hook ? hook(*app) : std::optional<CurrentDocument>();
    };
    auto doc = co_await on_main(m_app, std::move(ask));
    // Both cases give kNoDocument: the outer none (the main thread could not run the hook) and the
    // inner none (no hook, or no document).
    if (!doc || !*doc) co_return failure(kNoDocument, kNoCurrentDocumentText);
    const CurrentDocument& d = **doc;
    co_return LiveDone{current_doc_json(CurrentDoc{d.label, d.name, d.path}), {}};
  }

  // Holding a document needs a live window and a present hook that returns true; a missing hook
  // counts as false.
  const auto holds_document = [this](const std::string& label) -> Task<bool> {
    auto check = [app = &m_app, hook = m_hooks.window_has_document, label] {
      return alive(*app, label) && hook && hook(*app, label);
    };
    auto holds = co_await on_main(m_app, std::move(check));
    co_return holds.value_or(false);
  };

  if (auto* exp = std::get_if<LiveExport>(&request)) {
    // An export does not go through open_document_for_live, so a document that was closed fails
    // instead of being reopened.
    if (!co_await holds_document(exp->window)) co_return failure(kUnavailable, kExportGoneText);
    std::string label = exp->window;
    std::string operation = "exportDocument";
    Json no_args = Json::object();
    std::map<std::string, fs::path> no_inputs;
    std::optional<Json> no_base;
    co_return co_await run_live_operation(std::move(label), std::move(operation),
                                          std::move(no_args), std::move(no_inputs),
                                          std::move(no_base), std::move(progress), cancel);
  }

  if (auto* run = std::get_if<LiveRun>(&request)) {
    std::string label;
    // A named window takes priority over a path. Only this branch marks the window itself, because
    // open_document_for_live already marks the windows it returns.
    if (run->window) {
      if (!co_await holds_document(*run->window)) co_return failure(kUnavailable, kRunGoneText);
      label = *run->window;
      mark_assistant_window(m_app, label);
    } else if (run->path) {
      auto opened = co_await open_document_for_live(*run->path, false);
      if (!opened) co_return std::unexpected(std::move(opened.error()));
      label = std::move(*opened);
    } else {
      // A run with neither a window nor a path is rejected as bad arguments.
      co_return failure(kBadArgs, "no document");
    }
    co_return co_await run_live_operation(std::move(label), std::move(run->operation),
                                          std::move(run->args), std::move(run->inputs),
                                          std::move(run->based_on), std::move(progress), cancel);
  }

  auto& show = std::get<LiveShow>(request);
  // Showing always brings the window to the front.
  auto opened = co_await open_document_for_live(show.path, true);
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  // Turning to the page is best effort. The script's result is ignored, and the reply is {"shown":
  // true} either way.
  if (show.page) {
    auto turn = [app = &m_app, label = *opened, page = *show.page] {
      host::WindowPtr window = app->window(label);
      if (window && window->alive()) {
        (void)window->eval_script(
            fmt::format("window.__ornelNav && window.__ornelNav.goTo({});", page));
      }
      return true;
    };
    (void)co_await on_main(m_app, std::move(turn));
  }
  co_return LiveDone{Json{{"shown", true}}, {}};
}

Task<std::expected<std::string, EditorError>> LiveDispatch::open_document_for_live(
    fs::path path, bool bring_to_front) {
  using Result = std::expected<std::string, EditorError>;
  std::error_code ec;
  // The error_code overload keeps a path that cannot be read from throwing; such a path simply
  // counts as not being a regular file.
  if (!is_pdf_path(path) || !fs::is_regular_file(path, ec)) {
    co_return Result(std::unexpected(
        editor_error_detail(kBadArgs, std::string(kNotPdfPrefix) + display_path(path))));
  }
  // The hooks are copied into the lambda, so it does not read m_hooks from the main thread.
  auto open = [app = &m_app, hooks = m_hooks, path, bring_to_front]() -> Result {
    std::optional<std::string> found;
    if (hooks.find_window_with_path) found = hooks.find_window_with_path(*app, path);
    if (found) {
      // For an existing window, a show focuses it. A run only asks for attention, and only when
      // the window is minimized, so the user's focus is left alone.
      if (bring_to_front) {
        if (hooks.focus_window_by_label) hooks.focus_window_by_label(*app, *found);
      } else if (host::WindowPtr window = app->window(*found); window && window->is_minimized()) {
        (void)window->request_attention();
      }
      return *found;
    }
    if (!hooks.open_editor_window) return std::unexpected(editor_error(kUnavailable, kOpenFailedText));
    auto opened = hooks.open_editor_window(*app, path);
    if (!opened) {
      return std::unexpected(
          editor_error_detail(kUnavailable, std::string(kOpenFailedPrefix) + opened.error()));
    }
    return *opened;
  };
  // A task dropped unrun (the loop ended) gives none, like a task that was never posted.
  auto posted = co_await on_main(m_app, std::move(open));
  // There are two levels of failure: none means the task never ran on the main thread, and an
  // error means it ran but could not find or open a window.
  if (!posted) co_return Result(std::unexpected(editor_error(kUnavailable, kMainThreadGone)));
  if (!*posted) co_return Result(std::unexpected(std::move(posted->error())));
  const std::string label = **posted;

  mark_assistant_window(m_app, label);
  Host* host = m_app.state<Host>();
  const auto start = Clock::now();
  // This polls until the window is alive, has announced itself and holds the document. With
  // ready_wait at 120000 ms and ready_poll at 200 ms, that is about 600 passes before
  // kUnsupported. The deadline is checked after readiness, so a window that becomes ready at the
  // deadline still succeeds. A null Host never becomes ready, so it ends in the timeout.
  for (;;) {
    if (!co_await window_exists(label)) {
      co_return Result(std::unexpected(editor_error(kUnavailable, kWindowClosedText)));
    }
    if (host != nullptr && live_window_info(*host, label) && m_hooks.window_has_document &&
        m_hooks.window_has_document(m_app, label)) {
      co_return Result(label);
    }
    if (Clock::now() - start > m_setup.ready_wait) {
      co_return Result(std::unexpected(editor_error(kUnsupported, kWindowNoMcpText)));
    }
    co_await sleep_for(m_setup.ready_poll);
  }
}

Task<LiveOutcome> LiveDispatch::run_live_operation(std::string label, std::string operation,
                                                   Json args,
                                                   std::map<std::string, fs::path> inputs,
                                                   std::optional<Json> based_on,
                                                   ProgressSender progress,
                                                   std::stop_token cancel) {
  // These checks run before m_run_lock, so an unsupported operation fails without waiting behind
  // other runs.
  Host* host = m_app.state<Host>();
  if (host == nullptr) co_return failure(kUnavailable, "state Host is not managed");
  auto info = live_window_info(*host, label);
  if (!info) co_return failure(kUnsupported, kWindowNoMcpText);
  if (!info->offers(operation)) {
    co_return std::unexpected(editor_error_detail(
        kUnsupported, fmt::format("The Ornel editor in the window ({}) cannot run \"{}\" on the "
                                  "open document.",
                                  info->version, operation)));
  }

  // One shared dispatch serves every connection, so this lock lets one live operation run at a
  // time across all clients.
  AsyncLock::Guard guard = co_await m_run_lock.lock();
  const std::uint64_t id = host->next_call.fetch_add(1);
  auto executor = co_await asio::this_coro::executor;
  auto [reply_sender, reply_receiver] = OneShot<EditorReply>::make(executor);
  auto pending = std::make_shared<LivePendingCall>();
  pending->label = label;
  pending->reply.emplace(std::move(reply_sender));
  pending->inputs = std::move(inputs);
  pending->progress = progress;
  // The call is registered before the script runs, so a fast reply or output from the page finds
  // it.
  host->pending.lock_anyway()->insert_or_assign(id, pending);

  EditorReply outcome = std::unexpected(editor_error(kInternal, kNoAnswerText));
  auto evaluate = [app = &m_app, label,
                   script = live_call_script(id, operation, args, based_on)]()
      -> std::expected<void, EditorError> {
    host::WindowPtr window = app->window(label);
    if (!window || !window->alive()) return std::unexpected(editor_error(kUnavailable, kWindowClosedText));
    auto done = window->eval_script(script);
    if (!done) return std::unexpected(editor_error_detail(kUnavailable, done.error()));
    return {};
  };
  auto evaluated = co_await on_main(m_app, std::move(evaluate));
  if (!evaluated) {
    outcome = std::unexpected(editor_error(kUnavailable, kMainThreadGone));
  } else if (!*evaluated) {
    outcome = std::unexpected(std::move(evaluated->error()));
  } else {
    // This task finishes only when the window is gone, and finishing is how it wins the race
    // below.
    auto watch_window = [this, label]() -> Task<void> {
      for (;;) {
        co_await wait_for(m_setup.window_check);
        if (!co_await window_exists(label)) co_return;
      }
    };
    using namespace asio::experimental::awaitable_operators;
    // The first of four to finish decides the outcome: the page's reply, operation_limit (1800000
    // ms by default), cancellation, or the window closing. raced_call_outcome maps a closed window
    // to kWindowClosedText.
    auto first = co_await (reply_receiver.receive() || wait_for(m_setup.operation_limit) ||
                           wait_stopped(cancel) || watch_window());
    outcome = raced_call_outcome(first, editor_error(kUnavailable, kWindowClosedText));
  }
  // Any failure, including an error reply from the page, tells the page to cancel call id.
  if (!outcome) {
    auto tell = [app = &m_app, label, script = live_cancel_script(id)] {
      host::WindowPtr window = app->window(label);
      if (window && window->alive()) (void)window->eval_script(script);
      return true;
    };
    (void)co_await on_main(m_app, std::move(tell));
  }

  OutputFiles outputs;
  {
    auto table = host->pending.lock_anyway();
    if (auto it = table->find(id); it != table->end()) {
      outputs = std::move(it->second->outputs);
      table->erase(it);
    }
  }
  // The lock is released only after the erase, so the next operation never starts while this
  // record is still in the table.
  guard.release();
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  // Outputs are returned only on success; on failure they were dropped with the record.
  co_return LiveDone{std::move(*outcome), std::move(outputs)};
}

// ---- assistant windows ----

std::string assistant_window_title(host::App& app, const std::string& label, std::string title) {
  Host* host = app.state<Host>();
  // Labels not in the set, or a missing Host state, leave the title unchanged.
  if (host == nullptr || !host->assistant_windows.lock_anyway()->contains(label)) return title;
  return with_assistant_suffix(std::move(title), ui_language());
}

std::expected<void, std::string> set_window_title_raw(host::Window& window, std::string_view title) {
  return window.set_title(title);
}

void mark_assistant_window(host::App& app, const std::string& label) {
  Host* host = app.state<Host>();
  // insert().second is false for a label already marked, so the suffix is added only once. The
  // title update is posted and not awaited.
  if (host == nullptr || !host->assistant_windows.lock_anyway()->insert(label).second) return;
  (void)app.post_to_main([&app, label] {
    host::WindowPtr window = app.window(label);
    if (!window || !window->alive()) return;
    (void)set_window_title_raw(*window, assistant_window_title(app, label, window->title()));
  });
}

}  // namespace ornel::mcp
