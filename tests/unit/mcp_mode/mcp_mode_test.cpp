// MCP mode on the fake host: the setup step and its hidden window, the bridge commands as
// the page calls them, and one editor operation from the runner to the page and back.
#include "mcp/mode/mcp_mode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "mcp/exec/call_frame.h"
#include "mcp/exec/documents.h"
#include "mcp/host_scripts.h"
#include "mcp/mode/bridge_commands.h"
#include "mcp/tool_filter.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using namespace std::chrono_literals;
using ornel::testing::FakeHost;
using ornel::testing::FakeWindow;
using ornel::testing::TempDir;
using ::testing::HasSubstr;

constexpr std::string_view kEditorUrl = "https://editor.example/editor?shell=ornel-mcp&v=110";
const EditorPlaces kPlaces{{"https://editor.example", "https://dev.editor.example"}};

struct ModeTest : ::testing::Test {
  ModeTest() {
    setup.editor_url = std::string(kEditorUrl);
    setup.user_agent = "OrnelTest/1.0";
    setup.roots = {"/srv/docs"};
    parts.bridge = bridge;
    parts.app_data = dir.path();
    parts.limits = RunnerLimits{1s, 2s};
    // The session starter only records the server and the exit callback, so tests can inspect what
    // setup built and end the session whenever they choose.
    parts.start_session = [this](std::shared_ptr<const McpServer> s, std::function<void()> exit) {
      server = std::move(s);
      exit_app = std::move(exit);
    };
  }
  // The host is destroyed first, and only then is the runtime it was built on stopped.
  ~ModeTest() override {
    host.reset();
    runtime.stop();
  }

  // Registers the MCP parts on a fresh builder from the current setup and parts, builds the fake
  // host on the shared runtime, and starts it with the run-event handler that register_mcp_parts
  // returned. A failed start is recorded as a test failure, but the host is still returned.
  FakeHost& start() {
    host::AppBuilder builder;
    auto on_run_event = register_mcp_parts(builder, setup, parts);
    host = std::make_unique<FakeHost>(std::move(builder), runtime);
    auto started = host->start(on_run_event);
    EXPECT_TRUE(started) << started.error();
    return *host;
  }

  // Finds the hidden editor window by kMcpEditorLabel, the label the setup step creates.
  FakeWindow& window() {
    FakeWindow* w = host->fake_window(kMcpEditorLabel);
    EXPECT_NE(w, nullptr);
    return *w;
  }

  // Invokes a command the way the page would. By default the call comes from the hidden editor's
  // label at kEditorUrl, which the bridge accepts; tests pass another url or label to act as a
  // different origin or window.
  host::IpcResult page(std::string command, host::IpcBody body = Json::object(),
                       std::map<std::string, std::string> headers = {},
                       std::string url = std::string(kEditorUrl),
                       std::string label = std::string(kMcpEditorLabel)) {
    return host->invoke(std::move(label), std::move(command), std::move(body), std::move(headers),
                        std::move(url));
  }

  Runtime runtime{2, 1};
  TempDir dir;
  // Passed to the setup through parts.bridge, so the test reads the same state that the commands
  // change. The first test checks that the host manages this exact object.
  std::shared_ptr<Bridge> bridge = std::make_shared<Bridge>(kPlaces);
  McpSetup setup;
  McpModeParts parts;
  std::unique_ptr<FakeHost> host;
  std::shared_ptr<const McpServer> server;
  std::function<void()> exit_app;
};

// Folds a result into one string, "ok" on success and the error text otherwise, so one EXPECT_EQ
// covers both outcomes.
std::string error_of(const host::IpcResult& r) { return r ? std::string("ok") : r.error(); }

TEST_F(ModeTest, SetupOpensTheHiddenEditorAndStartsTheSession) {
  start();
  ASSERT_EQ(host->created_labels(), std::vector<std::string>{"mcp-editor"});
  const host::WindowOptions& options = window().options();
  EXPECT_EQ(options.url, kEditorUrl);
  EXPECT_EQ(options.title, "Ornel MCP");
  EXPECT_FALSE(options.visible);
  EXPECT_EQ(options.user_agent, "OrnelTest/1.0");
  // The bridge host script is the only script installed at window creation.
  EXPECT_EQ(options.init_scripts, std::vector<std::string>{BRIDGE_HOST_SCRIPT.str()});
  EXPECT_EQ(host->state<Bridge>(), bridge.get());

  ASSERT_TRUE(server);
  EXPECT_TRUE(server->live);  // the client of the desktop program's socket
  EXPECT_EQ(server->fixed_roots, std::vector<fs::path>{"/srv/docs"});
  EXPECT_EQ(server->editor_state, bridge->state());
  EXPECT_TRUE(std::dynamic_pointer_cast<ToolExecutor>(server->tools));
  EXPECT_TRUE(std::dynamic_pointer_cast<EditorRunner>(server->runner));
  EXPECT_TRUE(std::dynamic_pointer_cast<const BuiltinCatalogue>(server->catalogue));
  ASSERT_TRUE(server->working_copies);
  EXPECT_TRUE(server->working_copies->copies.empty());
  ASSERT_TRUE(server->trace);
  EXPECT_EQ(server->trace->folder, dir.path() / "mcp");
  // The trace session is named after the process id, and its files go under the app data folder in
  // mcp.
  EXPECT_EQ(server->trace->session, std::to_string(::getpid()));
  EXPECT_FALSE(server->notifier_started->load());

  // The end of the session ends the program.
  exit_app();
  // The exit callback's effect is only checked after the host has run its pending work.
  host->run_pending();
  EXPECT_EQ(host->exit_code(), 0);
}

// Two failures, each on its own host: first a URL without a scheme is refused before any window is
// created, then a valid URL fails because window creation fails, and that error is passed through.
TEST_F(ModeTest, SetupFailures) {
  setup.editor_url = "editor/without/scheme";
  {
    host::AppBuilder builder;
    register_mcp_parts(builder, setup, parts);
    FakeHost failing(std::move(builder), runtime);
    auto started = failing.start();
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error(), HasSubstr("url editor non valido"));
    EXPECT_TRUE(failing.created_labels().empty());
  }
  // Restores the valid URL, so the second case can fail only at window creation.
  setup.editor_url = std::string(kEditorUrl);
  {
    host::AppBuilder builder;
    register_mcp_parts(builder, setup, parts);
    FakeHost failing(std::move(builder), runtime);
    failing.fail_window_creation("no display");
    auto started = failing.start();
    ASSERT_FALSE(started);
    EXPECT_THAT(started.error(), HasSubstr("no display"));
  }
  // Neither case reached start_session, so the fixture's server is still empty.
  EXPECT_FALSE(server);  // no session without the window
}

TEST_F(ModeTest, FinishedPageLoadsUpdateTheBridgeAndReinstallTheHostScript) {
  start();
  // A Started load installs no script and leaves the bridge Loading.
  window().fire(host::PageLoadEvent{host::PageLoadStage::Started, "https://login.example/"});
  EXPECT_TRUE(window().scripts().empty());
  EXPECT_TRUE(std::holds_alternative<BridgeLoading>(bridge->state()->get()));

  // Finished on a URL outside the editor places moves the bridge to Redirected with that URL.
  // Finished on the editor URL moves it back to Loading and records that the editor page was seen.
  window().fire(host::PageLoadEvent{host::PageLoadStage::Finished, "https://login.example/"});
  EXPECT_EQ(std::get<BridgeRedirected>(bridge->state()->get()).url, "https://login.example/");
  window().fire(host::PageLoadEvent{host::PageLoadStage::Finished, std::string(kEditorUrl)});
  EXPECT_TRUE(std::holds_alternative<BridgeLoading>(bridge->state()->get()));
  EXPECT_TRUE(bridge->editor_page_seen());
  // Each Finished load evaluates the host script again, including the one on the login page, so
  // two loads give two copies.
  EXPECT_EQ(window().scripts(),
            (std::vector<std::string>{BRIDGE_HOST_SCRIPT.str(), BRIDGE_HOST_SCRIPT.str()}));
}

// Destroying the hidden window ends the program with exit code 0 once pending work runs.
TEST_F(ModeTest, DestroyingTheHiddenWindowEndsTheProgram) {
  start();
  ASSERT_TRUE(window().destroy());
  host->run_pending();
  EXPECT_EQ(host->exit_code(), 0);
}

// Each case resets the bridge to Loading and then sends every bridge command with a ready payload.
// Refused origins must get the ACL error on every command. Allowed origins are judged only by
// whether mcp_ready moved the state to Ready, because the other commands may reject that payload.
TEST_F(ModeTest, BridgeCommandsAnswerOnlyTheHiddenEditor) {
  start();
  const Json ready = {{"info", {{"operations", Json::array({"info"})}}}};
  struct Case {
    std::string label;
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"mcp-editor", std::string(kEditorUrl), true},
      {"mcp-editor", "https://dev.editor.example/signin", true},
      {"mcp-editor", "ornel://localhost/avvio", true},
      {"mcp-editor", "https://evil.example/editor", false},
      {"mcp-editor", "http://editor.example/editor", false},
      {"editor-1", std::string(kEditorUrl), false},
  };
  for (const Case& c : cases) {
    bridge->state()->set(BridgeLoading{});
    for (const auto& spec : kBridgeCommands) {
      auto r = page(std::string(spec.name), ready, {}, c.url, c.label);
      if (!c.allowed) {
        EXPECT_EQ(error_of(r), "Command " + std::string(spec.name) + " not allowed by ACL")
            << c.label << " " << c.url;
      }
    }
    EXPECT_EQ(std::holds_alternative<BridgeReady>(bridge->state()->get()), c.allowed)
        << c.label << " " << c.url;
  }
  // mcp_live_ready is not registered in this mode, so it fails with "not found" rather than the
  // ACL error.
  EXPECT_EQ(error_of(page("mcp_live_ready", ready)), "Command mcp_live_ready not found");
}

// Arguments are checked before the command body runs. Shown here: a missing info, a negative call
// id, a done given as a string, and an error object in a shape that mcp_reply refuses.
TEST_F(ModeTest, ArgumentsAreReadBeforeTheCommandRuns) {
  start();
  EXPECT_EQ(error_of(page("mcp_ready")),
            "invalid args `info` for command `mcp_ready`: command mcp_ready missing required key "
            "info");
  EXPECT_THAT(error_of(page("mcp_read_input", Json{{"call", -1}, {"token", "in0"}})),
              HasSubstr("invalid args `call` for command `mcp_read_input`"));
  EXPECT_THAT(error_of(page("mcp_progress", Json{{"call", 1}, {"done", "1"}})),
              HasSubstr("invalid args `done`"));
  EXPECT_THAT(
      error_of(page("mcp_reply", Json{{"call", 1}, {"ok", false}, {"error", {{"code", 1}}}})),
      HasSubstr("invalid args `error` for command `mcp_reply`"));
  // Unknown ids are accepted by progress and reply.
  EXPECT_EQ(error_of(page("mcp_progress", Json{{"call", 9}, {"done", 1}, {"total", nullptr}})),
            "ok");
  // Progress and reply for an unknown call id succeed without effect, while reading input or
  // writing output for an unknown id fails with the no-call message.
  EXPECT_EQ(error_of(page("mcp_reply", Json{{"call", 9}, {"ok", true}})), "ok");
  EXPECT_EQ(error_of(page("mcp_read_input", Json{{"call", 9}, {"token", "in0"}})),
            "nessuna operazione MCP in corso con questo id");
  // mcp_write_output takes a raw byte body and reads the call id and output name from headers.
  EXPECT_EQ(error_of(page("mcp_write_output", host::Bytes{1},
                          {{"x-ornel-call", "9"}, {"x-ornel-output", "pdf"}})),
            "nessuna operazione MCP in corso con questo id");
}

// Without Bridge registered as managed state, the command fails on the missing state instead of
// running.
TEST(ModeCommands, WithoutABridge) {
  Runtime runtime{1, 1};
  host::AppBuilder builder;
  builder.invoke_handler(mcp_invoke_handler);
  FakeHost host(std::move(builder), runtime);
  auto r = host.invoke("mcp-editor", "mcp_ready", Json{{"info", Json::object()}}, {},
                       std::string(kEditorUrl));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "state Bridge is not managed (command mcp_ready)");
  runtime.stop();
}

// Returns the id of the first evaluated script that starts the page's call function. For example,
// "window.__ornelMcpCall && window.__ornelMcpCall(7, ..." gives 7. It returns nullopt until such a
// script has been evaluated.
std::optional<std::uint64_t> call_id(const std::vector<std::string>& scripts) {
  static const std::regex kCall(R"(^window\.__ornelMcpCall && window\.__ornelMcpCall\((\d+), )");
  for (const auto& s : scripts) {
    std::smatch m;
    if (std::regex_search(s, m, kCall)) return std::stoull(m[1]);
  }
  return std::nullopt;
}

TEST_F(ModeTest, OneOperationFromTheRunnerToThePageAndBack) {
  const fs::path input = dir.write("in.pdf", "%PDF-1.7 input bytes");
  start();
  // A Finished load of the editor followed by mcp_ready announcing merge readies the bridge to
  // carry that operation.
  window().fire(host::PageLoadEvent{host::PageLoadStage::Finished, std::string(kEditorUrl)});
  ASSERT_EQ(
      error_of(page("mcp_ready",
                    Json{{"info", {{"version", "9"}, {"operations", Json::array({"merge"})}}}})),
      "ok");

  // The coroutine fills the promise when the operation ends. The test polls the future through
  // run_until, because the host has to keep running for the runner's script to reach the window.
  auto done = std::make_shared<std::promise<std::expected<EditorOutcome, std::string>>>();
  auto future = done->get_future();
  asio::co_spawn(
      runtime.executor(),
      [server = server, input, done]() -> Task<void> {
        CallContext call;
        // The page can only read an input through this token. Asking for it by file path is
        // refused later in the test.
        call.inputs = {{"in0", input}};
        RequestContext context;
        Json args = Json::object();
        args["input"] = "in0";
        done->set_value(co_await server->runner->run_editor_operation(*server, context, call,
                                                                      "merge", std::move(args)));
      },
      asio::detached);

  std::optional<std::uint64_t> id;
  // Waits until the runner has evaluated the call script in the hidden window, then reads the call
  // id from it.
  ASSERT_TRUE(host->run_until([&] { return (id = call_id(window().scripts())).has_value(); }));
  const std::string call = std::to_string(*id);
  auto bytes = page("mcp_read_input", Json{{"call", *id}, {"token", "in0"}});
  ASSERT_TRUE(bytes) << bytes.error();
  const auto& pdf = std::get<host::Bytes>(*bytes);
  EXPECT_EQ(std::string(pdf.begin(), pdf.end()), "%PDF-1.7 input bytes");
  EXPECT_EQ(error_of(page("mcp_read_input", Json{{"call", *id}, {"token", input.string()}})),
            "input sconosciuto: " + input.string());
  // The output gets an extra trailing byte, so the outcome can be told apart from the input bytes.
  host::Bytes out = pdf;
  out.push_back('!');
  ASSERT_EQ(
      error_of(page("mcp_write_output", out, {{"x-ornel-call", call}, {"x-ornel-output", "pdf"}})),
      "ok");
  ASSERT_EQ(error_of(page("mcp_reply", Json{{"call", *id}, {"ok", true}, {"result", {{"n", 1}}}})),
            "ok");

  // After the reply the operation completes with the reply's result and the written output, and
  // the bridge no longer holds the call.
  ASSERT_TRUE(host->run_until([&] { return future.wait_for(0s) == std::future_status::ready; }));
  auto outcome = future.get();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->value, (Json{{"n", 1}}));
  EXPECT_EQ(outcome->outputs.at("pdf"), out);
  EXPECT_EQ(bridge->pending_calls(), 0u);
}

TEST_F(ModeTest, ANewPageLoadFailsTheCallsOfThePageItReplaces) {
  start();
  window().fire(host::PageLoadEvent{host::PageLoadStage::Finished, std::string(kEditorUrl)});
  // Readies the bridge directly, without going through the mcp_ready command.
  bridge_ready(*bridge, Json{{"operations", Json::array({"ocr"})}});
  auto done = std::make_shared<std::promise<std::expected<EditorOutcome, std::string>>>();
  auto future = done->get_future();
  asio::co_spawn(
      runtime.executor(),
      [server = server, done]() -> Task<void> {
        CallContext call;
        RequestContext context;
        done->set_value(
            co_await server->runner->run_editor_operation(*server, context, call, "ocr", Json()));
      },
      asio::detached);
  std::optional<std::uint64_t> id;
  ASSERT_TRUE(host->run_until([&] { return (id = call_id(window().scripts())).has_value(); }));
  // A Started load alone is enough to fail the pending call with kEditorReloadedText.
  window().fire(host::PageLoadEvent{host::PageLoadStage::Started, std::string(kEditorUrl)});
  ASSERT_TRUE(host->run_until([&] { return future.wait_for(0s) == std::future_status::ready; }));
  auto outcome = future.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kEditorReloadedText);
  // The page is told to cancel (harmless in the new page), and a late reply is ignored.
  EXPECT_EQ(window().scripts().back(), hidden_cancel_script(*id));
  EXPECT_EQ(error_of(page("mcp_reply", Json{{"call", *id}, {"ok", true}})), "ok");
  // The reloaded editor keeps its announcement until it announces itself again.
  EXPECT_TRUE(std::holds_alternative<BridgeReady>(bridge->state()->get()));
}

// The window is destroyed before the operation starts, so the runner can only fail with
// kPageNotOpenText.
TEST_F(ModeTest, RunnerWithoutTheHiddenWindow) {
  start();
  bridge_ready(*bridge, Json{{"operations", Json::array({"info"})}});
  ASSERT_TRUE(window().destroy());
  auto done = std::make_shared<std::promise<std::expected<EditorOutcome, std::string>>>();
  auto future = done->get_future();
  asio::co_spawn(
      runtime.executor(),
      [server = server, done]() -> Task<void> {
        CallContext call;
        RequestContext context;
        done->set_value(
            co_await server->runner->run_editor_operation(*server, context, call, "info", Json()));
      },
      asio::detached);
  // The fake host no longer runs posted work once it exited: the page is not open.
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  auto outcome = future.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kPageNotOpenText);
}

}  // namespace
}  // namespace ornel::mcp
