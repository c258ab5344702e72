// The editor-operation runner against a scripted hidden page and a scripted live client:
// where operations run, the waits for the page, replies, time limits and cancellation.
#include "mcp/editor_runner.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>
#include <thread>

#include "mcp/live_client.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using namespace std::chrono_literals;
using ornel::testing::TempDir;

const EditorPlaces kPlaces{{"https://editor.example"}};

// The id in an evaluated call or cancel script.
std::optional<std::uint64_t> script_id(const std::string& script) {
  // Captures the decimal id after the call or cancel function name; in "window.__ornelMcpCall &&
  // window.__ornelMcpCall(7, ..." the first name is followed by " &&", not "(", so the search
  // moves on and captures 7 from the second.
  static const std::regex kId(R"(window\.__ornelMcp(?:Call|Cancel)\((\d+))");
  std::smatch m;
  // Scripts with no such call give no id.
  if (!std::regex_search(script, m, kId)) return std::nullopt;
  // stoull covers the whole unsigned 64-bit range, up to the 18446744073709551615 used in the
  // script test.
  return std::stoull(m[1]);
}

// The hidden page: records every evaluated script; `play` answers the calls.
class ScriptedPage final : public EditorPage {
 public:
  // Each script is recorded before anything else, so even failed evaluations show up in scripts().
  // When failure is set, the callback never runs.
  Task<std::expected<void, EditorError>> evaluate(std::string script) override {
    std::function<void(std::uint64_t, const std::string&)> play;
    {
      std::lock_guard lock(m_mutex);
      m_scripts.push_back(script);
      if (failure) co_return std::unexpected(*failure);
      // The callback is copied under the lock and invoked after it is released, so a callback that
      // re-enters the page cannot lock m_mutex twice.
      play = on_call;
    }
    // Only call scripts are played, and they are played synchronously, so a reply given inside
    // on_call reaches the bridge before evaluate returns. Cancel scripts are only recorded.
    if (play && script.starts_with("window.__ornelMcpCall")) play(*script_id(script), script);
    co_return std::expected<void, EditorError>();
  }

  std::vector<std::string> scripts() const {
    std::lock_guard lock(m_mutex);
    return m_scripts;
  }

  // Set by a test before the run. When it is left empty, calls are never answered, which is how
  // the time-limit and cancellation tests keep a call open.
  std::function<void(std::uint64_t, const std::string&)> on_call;
  std::optional<EditorError> failure;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_scripts;
};

// The desktop window: it keeps every request it receives, notes whether a progress sender came
// with the last one, and returns the preset answer.
class ScriptedLive final : public LiveClient {
 public:
  Task<std::expected<LiveAnswer, EditorError>> live_call(LiveRequest request,
                                                         std::optional<ProgressSender> progress,
                                                         std::stop_token) override {
    requests.push_back(std::move(request));
    had_progress = progress.has_value();
    co_return answer;
  }
  std::vector<LiveRequest> requests;
  bool had_progress = false;
  std::expected<LiveAnswer, EditorError> answer;
};

// Keeps every notification as {method, params}. A server-to-client request always fails with the
// JSON-RPC "method not found" code.
class RecordingPeer final : public Peer {
 public:
  bool notify(std::string_view method, Json params) override {
    std::lock_guard lock(m_mutex);
    notes.push_back(Json{{"method", method}, {"params", std::move(params)}});
    return true;
  }
  Task<std::expected<Json, RpcError>> request(std::string, Json,
                                              std::chrono::steady_clock::duration,
                                              std::stop_token) override {
    co_return std::unexpected(RpcError{-32601, "no", {}});
  }
  std::optional<ClientHello> client_hello() const override { return std::nullopt; }
  // Returns a copy taken under the lock, because notifications arrive from other threads while the
  // test polls.
  std::vector<Json> progress() const {
    std::lock_guard lock(m_mutex);
    return notes;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Json> notes;
};

using Outcome = std::expected<EditorOutcome, std::string>;

// Points the server at the runtime's executor and the bridge's state, so the runner and the tests
// see the same editor state.
struct RunnerTest : ::testing::Test {
  RunnerTest() {
    server.executor = runtime.executor();
    server.editor_state = bridge->state();
  }
  ~RunnerTest() override { runtime.stop(); }

  // Puts the bridge into the ready state as if the page had announced `operations`.
  void ready(std::vector<std::string> operations, std::string version = "5.2") {
    bridge->state()->set(
        BridgeReady{EditorReady{std::move(version), 1, std::move(operations), {}}});
  }

  std::future<Outcome> start(CallContext call, std::string operation, Json args = Json::object(),
                             RequestContext context = {}) {
    // The promise is shared because the coroutine completes on a runtime thread, after start has
    // returned the future.
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    asio::co_spawn(
        runtime.executor(),
        [this, promise, call = std::move(call), operation = std::move(operation),
         args = std::move(args), context = std::move(context)]() mutable -> Task<void> {
          promise->set_value(co_await runner.run_editor_operation(
              server, context, call, std::move(operation), std::move(args)));
        },
        asio::detached);
    return future;
  }

  Outcome run(CallContext call, std::string operation, Json args = Json::object(),
              RequestContext context = {}) {
    auto f = start(std::move(call), std::move(operation), std::move(args), std::move(context));
    // A runner that never completes turns into the error "runner hung" instead of blocking the
    // test binary.
    if (f.wait_for(10s) != std::future_status::ready) return std::unexpected("runner hung");
    return f.get();
  }

  // Counts call scripts by their prefix. cancels_evaluated does the same for cancel scripts.
  std::size_t calls_evaluated() const {
    std::size_t n = 0;
    for (const auto& s : page->scripts()) n += s.starts_with("window.__ornelMcpCall") ? 1u : 0u;
    return n;
  }
  std::size_t cancels_evaluated() const {
    std::size_t n = 0;
    for (const auto& s : page->scripts()) n += s.starts_with("window.__ornelMcpCancel") ? 1u : 0u;
    return n;
  }

  Runtime runtime{2, 1};
  std::shared_ptr<Bridge> bridge = std::make_shared<Bridge>(kPlaces);
  std::shared_ptr<ScriptedPage> page = std::make_shared<ScriptedPage>();
  // The limits are kept to a few hundred milliseconds, so the tests that wait for an announcement
  // or a reply finish quickly.
  EditorRunner runner{bridge, page, RunnerLimits{300ms, 400ms}};
  McpServer server;
};

TEST(EditorRunnerScripts, PageCallAndCancel) {
  // The id is written in decimal and the operation as a JSON string with its quote escaped. The
  // arguments are compact JSON. The leading `&&` guard makes the script do nothing on a page
  // without the function.
  EXPECT_EQ(hidden_call_script(7, "getText", Json{{"page", 1}}),
            R"(window.__ornelMcpCall && window.__ornelMcpCall(7, "getText", {"page":1});)");
  EXPECT_EQ(hidden_call_script(18446744073709551615ULL, "a\"b", Json::object()),
            R"(window.__ornelMcpCall && window.__ornelMcpCall(18446744073709551615, "a\"b", {});)");
  EXPECT_EQ(hidden_cancel_script(12), "window.__ornelMcpCancel && window.__ornelMcpCancel(12);");
}

TEST_F(RunnerTest, PullsInputsPushesOutputsAndReplies) {
  TempDir dir;
  const fs::path input = dir.write("in.pdf", "%PDF-input");
  ready({"merge"});
  // The page pulls input "in0" from the bridge by call id and pushes the same bytes back as output
  // "pdf". It then replies with a value, which shows a full round trip through the bridge's file
  // channels.
  page->on_call = [this](std::uint64_t id, const std::string&) {
    auto bytes = bridge_read_input(*bridge, id, "in0");
    host::Invocation write;
    write.headers = {{"x-ornel-call", std::to_string(id)}, {"x-ornel-output", "pdf"}};
    write.body = bytes ? *bytes : host::Bytes{};
    (void)bridge_write_output(*bridge, write);
    bridge_reply(*bridge, id, true, Json{{"pages", 2}}, std::nullopt);
  };
  CallContext call;
  call.inputs = {{"in0", input}};
  // Set to show that based_on is dropped on the hidden path (see the script check below).
  call.based_on = Json("not for the hidden editor");
  auto outcome = run(call, "merge", Json{{"input", "in0"}, {"password", "pw"}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->value, (Json{{"pages", 2}}));
  EXPECT_FALSE(outcome->window_info);
  ASSERT_EQ(outcome->outputs.count("pdf"), 1u);
  EXPECT_EQ(std::string(outcome->outputs["pdf"].begin(), outcome->outputs["pdf"].end()),
            "%PDF-input");
  // The hidden editor gets the arguments whole, and never basedOn.
  ASSERT_EQ(page->scripts().size(), 1u);
  EXPECT_EQ(
      page->scripts()[0],
      R"(window.__ornelMcpCall && window.__ornelMcpCall(1, "merge", {"input":"in0","password":"pw"});)");
  // Once the reply arrives, the call is unregistered and the editor lock is free again.
  EXPECT_EQ(bridge->pending_calls(), 0u);
  EXPECT_FALSE(bridge->operation_lock().held());
}

TEST_F(RunnerTest, PageErrorsReachTheAssistantWithTheirHint) {
  ready({"getText"});
  page->on_call = [this](std::uint64_t id, const std::string&) {
    // The error code PASSWORD selects kPasswordHint, which is appended to the page's message.
    bridge_reply(*bridge, id, false, std::nullopt, EditorError{"PASSWORD", "Locked."});
  };
  auto outcome = run({}, "getText");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), std::string("Locked.") + std::string(kPasswordHint));
  // Even an error reply is followed by exactly one cancel script for that call.
  EXPECT_EQ(cancels_evaluated(), 1u);
}

TEST_F(RunnerTest, FailsBeforeAnythingIsSentWhenTheEditorCannotRunIt) {
  struct Case {
    BridgeState state;
    std::string operation;
    std::string error;
  };
  // The cases check four things: an empty version reads "(unknown)"; operation names match
  // case-sensitively ("Info" is not "info"); a redirect quotes the address it went to; an
  // unsupported page gets the fixed text.
  const Case cases[] = {
      {BridgeReady{EditorReady{"", 1, {"info"}, {}}}, "ocr",
       "This version of the Ornel editor (unknown) does not offer \"ocr\" to MCP yet."},
      {BridgeReady{EditorReady{"5.2", 1, {"info"}, {}}}, "Info",
       "This version of the Ornel editor (5.2) does not offer \"Info\" to MCP yet."},
      {BridgeRedirected{"https://login.example/?next=%2Feditor"}, "info",
       "The Ornel editor did not open (the page went to https://login.example/?next=%2Feditor). "
       "Open Ornel Desktop, sign in, then try again."},
      {BridgeUnsupported{}, "info", std::string(kNoMcpSupportText)},
  };
  for (const Case& c : cases) {
    bridge->state()->set(c.state);
    auto outcome = run({}, c.operation);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
  }
  EXPECT_TRUE(page->scripts().empty());
  // take_call_id hands out ids from 1, so getting 1 here shows none of the failed runs consumed an
  // id.
  EXPECT_EQ(bridge->take_call_id(), 1u);  // no id was taken
}

TEST_F(RunnerTest, PageThatNeverLoadsOrNeverAnnouncesItself) {
  // No state was ever set, so the runner waits out its limit and the state stays Loading.
  auto never_loaded = run({}, "info");
  ASSERT_FALSE(never_loaded);
  EXPECT_EQ(never_loaded.error(), kNotLoadedText);
  EXPECT_TRUE(std::holds_alternative<BridgeLoading>(bridge->state()->get()));

  // A page load without any announcement that follows makes the next wait end in Unsupported.
  on_mcp_editor_page_load(*bridge, "https://editor.example/editor?shell=ornel-mcp");
  auto silent = run({}, "info");
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), kNoMcpSupportText);
  EXPECT_TRUE(std::holds_alternative<BridgeUnsupported>(bridge->state()->get()));

  // The next call fails at once; another editor load does not change that.
  on_mcp_editor_page_load(*bridge, "https://editor.example/editor");
  const auto before = std::chrono::steady_clock::now();
  auto again = run({}, "info");
  // 200ms is below both runner limits, so finishing this fast proves the runner did not wait
  // again.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);
  EXPECT_EQ(again.error(), kNoMcpSupportText);
  EXPECT_TRUE(page->scripts().empty());
}

TEST_F(RunnerTest, WaitsForTheAnnouncement) {
  page->on_call = [this](std::uint64_t id, const std::string&) {
    bridge_reply(*bridge, id, true, std::nullopt, std::nullopt);
  };
  auto f = start({}, "info");
  // The pause lets the runner start waiting before the announcement arrives; an operations list is
  // enough to make the state ready.
  std::this_thread::sleep_for(50ms);
  bridge_ready(*bridge, Json{{"operations", Json::array({"info"})}});
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  auto outcome = f.get();
  ASSERT_TRUE(outcome) << outcome.error();
  // A successful reply with no value gives a JSON null.
  EXPECT_EQ(outcome->value, Json(nullptr));
}

TEST_F(RunnerTest, ClosedStateWhileWaiting) {
  auto f = start({}, "info");
  std::this_thread::sleep_for(50ms);
  // Closing the state while the runner waits wakes it with the page-closed error.
  bridge->state()->close();
  auto outcome = f.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kPageClosedText);
}

TEST_F(RunnerTest, TimeLimitCancelsThePageCallAndIgnoresTheLateReply) {
  // With no on_call the call is never answered, so the time limit ends it. Cancel script 1 then
  // follows call 1, and the call is unregistered.
  ready({"ocr"});
  auto outcome = run({}, "ocr");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kTimedOutText);
  ASSERT_EQ(page->scripts().size(), 2u);
  EXPECT_EQ(page->scripts()[1], hidden_cancel_script(1));
  EXPECT_EQ(bridge->pending_calls(), 0u);
  bridge_reply(*bridge, 1, true, Json(1), std::nullopt);  // late: nothing to deliver to
  // The reply that arrives after the time limit neither fails nor takes the editor lock.
  EXPECT_FALSE(bridge->operation_lock().held());
}

TEST_F(RunnerTest, CancellationReachesThePage) {
  ready({"ocr"});
  std::stop_source stop;
  RequestContext context;
  context.cancel = stop.get_token();
  auto f = start({}, "ocr", Json::object(), context);
  // Polls for up to about half a second until the call has reached the page, so the stop lands
  // while the call is open rather than before it is sent.
  for (int i = 0; i < 100 && calls_evaluated() == 0; ++i) std::this_thread::sleep_for(5ms);
  stop.request_stop();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  auto outcome = f.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kCancelledText);
  EXPECT_EQ(cancels_evaluated(), 1u);
}

TEST_F(RunnerTest, EvaluationFailures) {
  ready({"ocr"});
  // A failed evaluation maps to kPageNotOpenText and leaves no call registered.
  page->failure = EditorError{"UNAVAILABLE", "The Ornel editor page is not open."};
  auto outcome = run({}, "ocr");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kPageNotOpenText);
  EXPECT_EQ(bridge->pending_calls(), 0u);
}

TEST_F(RunnerTest, CallDroppedWithoutAReply) {
  ready({"ocr"});
  // Dropping the call from the bridge without a reply ends the run with kNoAnswerText.
  page->on_call = [this](std::uint64_t id, const std::string&) { bridge->remove_call(id); };
  auto outcome = run({}, "ocr");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kNoAnswerText);
}

TEST_F(RunnerTest, OneHiddenOperationAtATime) {
  ready({"ocr"});
  struct Open {
    std::mutex mutex;
    std::vector<std::uint64_t> ids;
    std::size_t most = 0;
  };
  auto open = std::make_shared<Open>();
  // The detached threads hold shared copies of open and bridge, so both stay alive even if the
  // test returns before a thread finishes.
  page->on_call = [open, bridge = bridge](std::uint64_t id, const std::string&) {
    {
      std::lock_guard lock(open->mutex);
      open->ids.push_back(id);
      // `most` records the largest number of calls open at the page at once. Each call stays open
      // for 30ms, so any overlap among the four runs would push it past 1.
      open->most = std::max(open->most, open->ids.size());
    }
    std::thread([open, bridge, id] {
      std::this_thread::sleep_for(30ms);
      {
        std::lock_guard lock(open->mutex);
        std::erase(open->ids, id);
      }
      bridge_reply(*bridge, id, true, Json(id), std::nullopt);
    }).detach();
  };
  std::vector<std::future<Outcome>> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(start({}, "ocr"));
  std::set<std::uint64_t> values;
  for (auto& r : runs) {
    auto outcome = r.get();
    ASSERT_TRUE(outcome) << outcome.error();
    values.insert(outcome->value.get<std::uint64_t>());
  }
  // Each reply carries its own call id, so the four distinct values 1 to 4 show that each run got
  // its own id and its own reply.
  EXPECT_EQ(values, (std::set<std::uint64_t>{1, 2, 3, 4}));
  std::lock_guard lock(open->mutex);
  EXPECT_EQ(open->most, 1u);
}

TEST_F(RunnerTest, ProgressIsForwardedWhileTheCallRuns) {
  ready({"ocr"});
  auto peer = std::make_shared<RecordingPeer>();
  page->on_call = [bridge = bridge, peer](std::uint64_t id, const std::string&) {
    std::thread([bridge, peer, id] {
      bridge_progress(*bridge, id, ProgressReport{1, 2, "page 1"});
      bridge_progress(*bridge, id, ProgressReport{2, std::nullopt, std::nullopt});
      // Waits up to about a second for both notifications before replying, so they are recorded
      // before the run ends.
      for (int i = 0; i < 200 && peer->progress().size() < 2; ++i) {
        std::this_thread::sleep_for(5ms);
      }
      bridge_reply(*bridge, id, true, Json(true), std::nullopt);
    }).detach();
  };
  RequestContext context;
  context.meta = Json{{"progressToken", 7}};
  context.peer = peer;
  auto outcome = run({}, "ocr", Json::object(), context);
  ASSERT_TRUE(outcome) << outcome.error();
  const auto notes = peer->progress();
  ASSERT_EQ(notes.size(), 2u);
  // Progress is forwarded as doubles with the request's progressToken. In the second note, total
  // and message are absent and so are omitted.
  EXPECT_EQ(notes[0]["params"],
            (Json{{"progressToken", 7}, {"progress", 1.0}, {"total", 2.0}, {"message", "page 1"}}));
  EXPECT_EQ(notes[1]["params"], (Json{{"progressToken", 7}, {"progress", 2.0}}));
}

// ---- the choice of the place ----

TEST_F(RunnerTest, WindowLabelWithAnOperationTheWindowCannotRun) {
  // "compress" is not a live operation, so naming a window fails with kNotInWindowText, and
  // neither the page nor the desktop is asked.
  ready({"compress"});
  CallContext call;
  call.window = "editor-2";
  auto live = std::make_shared<ScriptedLive>();
  server.live = live;
  auto outcome = run(call, "compress");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kNotInWindowText);
  EXPECT_TRUE(page->scripts().empty());
  EXPECT_TRUE(live->requests.empty());
}

TEST_F(RunnerTest, DocumentPathWithAnOperationTheWindowCannotRunGoesToTheHiddenEditor) {
  ready({"compress"});
  page->on_call = [this](std::uint64_t id, const std::string&) {
    bridge_reply(*bridge, id, true, Json("hidden"), std::nullopt);
  };
  CallContext call;
  // With only a document path, an operation the window cannot run falls back to the hidden editor.
  call.copy_path = "/docs/a (Ornel).pdf";
  auto outcome = run(call, "compress");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->value, Json("hidden"));
}

TEST_F(RunnerTest, LiveOperationsOnADocumentGoToTheDesktopWindow) {
  auto live = std::make_shared<ScriptedLive>();
  server.live = live;
  // The answer has keys besides "value", so the outcome takes value 3 and keeps the rest,
  // {"saved":true}, as window_info.
  live->answer = LiveAnswer{Json{{"value", 3}, {"saved", true}}, {{"pdf", {'%'}}}};
  CallContext call;
  call.copy_path = "/docs/a (Ornel).pdf";
  // in0 names the same file as copy_path once "./" is resolved, so it is dropped together with the
  // "input" and "password" arguments. Only in1 and "page" reach the window.
  call.inputs = {{"in0", "/docs/./a (Ornel).pdf"}, {"in1", "/docs/b.pdf"}};
  call.based_on = Json{{"digest", "x"}};
  RequestContext context;
  context.meta = Json{{"progressToken", "t"}};
  context.peer = std::make_shared<RecordingPeer>();
  auto outcome =
      run(call, "getText", Json{{"input", "in0"}, {"password", "pw"}, {"page", 2}}, context);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->value, Json(3));
  EXPECT_EQ(outcome->window_info, (Json{{"saved", true}}));
  EXPECT_EQ(outcome->outputs.at("pdf"), (std::vector<std::uint8_t>{'%'}));
  EXPECT_TRUE(page->scripts().empty());
  ASSERT_EQ(live->requests.size(), 1u);
  const auto& sent = std::get<LiveRun>(live->requests[0]);
  EXPECT_EQ(sent.operation, "getText");
  EXPECT_EQ(sent.path, fs::path("/docs/a (Ornel).pdf"));
  EXPECT_FALSE(sent.window);
  EXPECT_EQ(sent.args, (Json{{"page", 2}}));
  EXPECT_EQ(sent.inputs, (std::map<std::string, fs::path>{{"in1", "/docs/b.pdf"}}));
  EXPECT_EQ(sent.based_on, (Json{{"digest", "x"}}));
  // A progress token plus a peer gives the live call a progress sender.
  EXPECT_TRUE(live->had_progress);
}

TEST_F(RunnerTest, DesktopWindowReplies) {
  struct Case {
    std::expected<LiveAnswer, EditorError> answer;
    std::string expected;  // value | window_info, or the error text
  };
  // A non-object answer or one without "value" gives a null value and the whole answer as
  // window_info. An error carries the NO_TEXT hint.
  const Case cases[] = {
      {LiveAnswer{Json(7), {}}, "null|7"},
      {LiveAnswer{Json{{"saved", false}}, {}}, "null|{\"saved\":false}"},
      {std::unexpected(EditorError{"NO_TEXT", "No text."}),
       std::string("No text.") + std::string(kNoTextHint)},
  };
  auto live = std::make_shared<ScriptedLive>();
  server.live = live;
  for (const Case& c : cases) {
    live->answer = c.answer;
    CallContext call;
    call.window = "editor-1";
    auto outcome = run(call, "info");
    const std::string got =
        outcome ? dump_compact(outcome->value) + "|" + dump_compact(*outcome->window_info)
                : outcome.error();
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_FALSE(live->had_progress);  // no progress token, no sender
}

TEST_F(RunnerTest, DesktopWindowWithoutADesktopProgram) {
  CallContext call;
  call.window = "editor-1";
  // A window is named but server.live is unset, which yields kDesktopNotRunning.
  auto outcome = run(call, "getText");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kDesktopNotRunning);
}

TEST(LiveOperations, Table) {
  // The table holds 29 names and lookups are case-sensitive.
  EXPECT_EQ(LIVE_OPERATIONS.size(), 29u);
  EXPECT_TRUE(is_live_operation("info"));
  EXPECT_TRUE(is_live_operation("entityModel"));
  EXPECT_FALSE(is_live_operation("compress"));
  EXPECT_FALSE(is_live_operation("GetText"));
}

}  // namespace
}  // namespace ornel::mcp
