/*
 * Asks an editor page for a value: a script evaluates an expression in the page and reports its
 * text, or null, back through report_to_shell under a key. ask_editor_value clears any stale reply
 * for the window and key, evaluates the script on the main thread, then polls the PageReplies
 * state, taking and erasing a reply when it arrives.
 */
#include "commands/page_questions.h"

#include <thread>

#include "shell/states.h"

namespace ornel::commands {

namespace {

using ReplyKey = std::pair<std::string, std::string>;

std::optional<std::optional<std::string>> take_page_reply(PageReplies& state, const ReplyKey& key) {
  auto replies = state.replies.lock();
  if (!replies) return std::nullopt;
  const auto it = (*replies)->find(key);
  if (it == (*replies)->end()) return std::nullopt;
  // An outer nullopt means no reply yet or a failed lock; a reply whose inner value is empty means
  // the page reported null.
  std::optional<std::string> value = std::move(it->second);
  (*replies)->erase(it);
  return value;
}

}  // namespace

std::string page_question_script(std::string_view key, std::string_view expression) {
  return "(() => { let v = null; try { v = " + std::string(expression) +
         "; } catch (e) { v = null; } window.__ornelInvoke('report_to_shell', { key: " +
         Json(std::string(key)).dump() +
         ", value: v == null ? null : String(v) }).catch(() => {}); })();";
}

Task<std::optional<std::string>> ask_editor_value(host::App& app, std::string label,
                                                  std::string key, std::string expression,
                                                  std::chrono::milliseconds pause) {
  PageReplies* state = app.state<PageReplies>();
  if (state == nullptr) co_return std::nullopt;
  const ReplyKey reply_key{label, key};
  (void)take_page_reply(*state, reply_key);  // a stale answer

  const std::string script = page_question_script(key, expression);
  auto evaluate = [&app, label, script]() -> bool {
    auto asked = app.call_on_main([&app, &label, &script]() -> bool {
      host::WindowPtr window = app.window(label);
      return window && window->eval_script(script).has_value();
    });
    return asked && *asked;
  };
  const bool asked = co_await app.runtime().blocking(std::move(evaluate));
  if (!asked) co_return std::nullopt;

  // At most 30 polls: with a 100 ms pause, the wait lasts about 3 s before nullopt.
  for (int attempt = 0; attempt < 30; ++attempt) {
    if (auto answer = take_page_reply(*state, reply_key)) co_return std::move(*answer);
    co_await sleep_for(pause);
  }
  co_return std::nullopt;
}

}  // namespace ornel::commands
