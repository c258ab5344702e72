// The dispatch of live requests in the desktop program, over the fake host: the page side
// is played through the same functions the live page commands call.
#include "mcp/live/live_dispatch.h"

#include <gtest/gtest.h>

#include <future>

#include <asio/use_future.hpp>

#include "mcp/live/live_calls.h"
#include "mcp/prefs.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using ornel::testing::FakeHost;
using ornel::testing::FakeWindow;

class LiveDispatchTest : public ::testing::Test {
 protected:
  // Builds a fake host holding the live Host state, turns access on through the prefs file and
  // wires every shell hook to the fixture's sets and maps, so a test plays the shell by editing
  // them.
  LiveDispatchTest() {
    host::AppSpec spec;
    spec.states->manage(std::make_shared<Host>());
    app = std::make_unique<FakeHost>(std::move(spec), runtime);
    live = app->state<Host>();
    set_access(true);
    hooks.app = app.get();
    // A window holds a document exactly when its label is in with_document.
    hooks.window_has_document = [this](host::App&, const std::string& label) {
      return with_document.contains(label);
    };
    // Looks up the label recorded by open_editor_window for the path's string.
    hooks.find_window_with_path = [this](host::App&, const fs::path& path) -> std::optional<std::string> {
      if (auto it = open_files.find(path.string()); it != open_files.end()) return it->second;
      return std::nullopt;
    };
    // Labels count up as editor-1, editor-2 and so on; the title comes from the file name, so path
    // must be set; open_files records the window only after it was created.
    hooks.open_editor_window = [this](host::App& a, const std::optional<fs::path>& path)
        -> std::expected<std::string, std::string> {
      const std::string label = "editor-" + std::to_string(++windows);
      host::WindowOptions options;
      options.label = label;
      options.title = "Ornel PDF - " + path->filename().string();
      auto made = a.create_window(std::move(options));
      if (!made) return std::unexpected(made.error());
      open_files[path->string()] = label;
      return label;
    };
    // Focusing only records the label so tests can check which window came forward.
    hooks.focus_window_by_label = [this](host::App&, const std::string& label) { focused.push_back(label); };
    // std::set keeps labels sorted, so the lowest label with a document is reported, always with
    // the same name and path.
    hooks.current_document = [this](host::App&) -> std::optional<CurrentDocument> {
      if (with_document.empty()) return std::nullopt;
      return CurrentDocument{*with_document.begin(), "a.pdf", std::string("/docs/a.pdf")};
    };
    // Short polls and waits keep failures fast; operation_limit stays at 5 s so operations that
    // expect a reply never time out.
    LiveHostSetup setup{dir.path() / "appdata"};
    setup.ready_poll = std::chrono::milliseconds(10);
    setup.ready_wait = std::chrono::milliseconds(300);
    setup.operation_limit = std::chrono::milliseconds(5000);
    setup.window_check = std::chrono::milliseconds(20);
    limits = setup;
  }
  ~LiveDispatchTest() override { runtime.stop(); }

  // The ASSERT ends only this helper on failure, not the calling test.
  void set_access(bool enabled) {
    ASSERT_TRUE(save_mcp_prefs(dir.path() / "appdata", McpPrefs{enabled, {}}));
  }

  // Created on first use, so changes to limits or hooks made earlier in a test are in place when
  // it is built.
  LiveDispatch& dispatch() {
    if (!m_dispatch) m_dispatch = std::make_unique<LiveDispatch>(*app, hooks, limits);
    return *m_dispatch;
  }

  // A window whose page holds a document and announced these operations.
  std::string ready_window(std::vector<std::string> operations) {
    // shown.pdf need not exist, since the hook never opens the file; the window is marked as
    // holding a document and announces version 9.1, which appears in refusal messages.
    const std::string label = *hooks.open_editor_window(*app, dir.path() / "shown.pdf");
    with_document.insert(label);
    live_ready(*live, label, Json{{"version", "9.1"}, {"operations", operations}});
    return label;
  }

  std::future<LiveOutcome> start(LiveRequest request, std::stop_token cancel = {}) {
    // Every call shares the fixture's progress sender.
    auto task = dispatch().dispatch_live_request(std::move(request), progress, cancel);
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  }

  LiveOutcome finish(std::future<LiveOutcome>& f) {
    // Drives the fake host's event loop until the coroutine's future is ready; a false result from
    // run_until fails the test.
    EXPECT_TRUE(app->run_until([&] {
      return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    return f.get();
  }

  // The id of the n-th live call evaluated in the window (from 0), waiting for it.
  std::optional<std::uint64_t> call_id(const std::string& label, std::size_t n) {
    // Waits up to 2 s for the n-th evaluated script that begins with the live call prefix; stoull
    // reads the digits right after the prefix, so a script starting "...LiveCall(5, ..." gives 5;
    // no match gives nullopt.
    std::optional<std::uint64_t> id;
    app->run_until([&] {
      std::size_t seen = 0;
      for (const std::string& s : app->fake_window(label)->scripts()) {
        const std::string prefix = "window.__ornelMcpLiveCall && window.__ornelMcpLiveCall(";
        if (!s.starts_with(prefix)) continue;
        if (seen++ == n) {
          id = std::stoull(s.substr(prefix.size()));
          return true;
        }
      }
      return false;
    }, std::chrono::milliseconds(2000));
    return id;
  }

  // A run aimed at a window, with empty arguments and no inputs.
  static LiveRun run_in(const std::string& label, std::string operation) {
    LiveRun run;
    run.window = label;
    run.operation = std::move(operation);
    run.args = Json::object();
    return run;
  }

  Runtime runtime{2, 1};
  ornel::testing::TempDir dir;
  std::unique_ptr<FakeHost> app;
  Host* live = nullptr;
  ShellHooks hooks;
  LiveHostSetup limits;
  std::set<std::string> with_document;
  std::map<std::string, std::string> open_files;
  std::vector<std::string> focused;
  int windows = 0;
  // Declared after runtime, whose executor it needs.
  ProgressSender progress{runtime.executor()};

 private:
  std::unique_ptr<LiveDispatch> m_dispatch;
};

TEST_F(LiveDispatchTest, AccessOffRefusesEvenCurrent) {
  // Written before dispatch() first runs, so the prefs file already says off.
  set_access(false);
  auto f = start(LiveCurrent{});
  auto outcome = finish(f);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, "MCP_OFF");
  EXPECT_EQ(outcome.error().message, kMcpOffText);
}

TEST_F(LiveDispatchTest, CurrentNamesTheDocumentOrAnswersNoDocument) {
  // No label is in with_document yet, so current answers NO_DOCUMENT.
  auto none = start(LiveCurrent{});
  EXPECT_EQ(finish(none).error().code, "NO_DOCUMENT");
  const std::string label = ready_window({"info"});
  auto f = start(LiveCurrent{});
  auto outcome = finish(f);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->result, (Json{{"label", label}, {"name", "a.pdf"}, {"path", "/docs/a.pdf"}}));
}

// Two operations: the second is evaluated only once the first has its reply; inputs are
// read, outputs and progress reach the outcome and the sender; the window gets the suffix.
TEST_F(LiveDispatchTest, OperationsRunOneAtATimeWithInputsOutputsAndProgress) {
  const std::string label = ready_window({"editPages", "info"});
  dir.write("in.pdf", "%PDF-in");
  LiveRun first = run_in(label, "editPages");
  // The page later reads this input under the name in0.
  first.inputs["in0"] = dir.path() / "in.pdf";
  // based_on is passed to the page as the last script argument, as checked below.
  first.based_on = Json{{"1", 3}};
  auto a = start(first);
  const auto id_a = call_id(label, 0);
  ASSERT_TRUE(id_a);
  auto b = start(run_in(label, "info"));
  // Runs the loop for 100 ms with a condition that never holds, giving the second operation time
  // to be evaluated if it were not waiting.
  app->run_until([] { return false; }, std::chrono::milliseconds(100));
  std::size_t calls = 0;
  for (const auto& s : app->fake_window(label)->scripts()) calls += s.find("__ornelMcpLiveCall(") != std::string::npos;
  EXPECT_EQ(calls, 1u) << "the second operation waits for the run lock";
  EXPECT_NE(app->fake_window(label)->scripts().back().find(", \"editPages\", {}, {\"1\":3});"),
            std::string::npos);

  // The page side fetches an input by window, call id and name; a wrong window and an unknown name
  // each give their own error.
  auto input = live_read_input(*live, label, *id_a, "in0");
  ASSERT_TRUE(input);
  EXPECT_EQ(std::string(input->begin(), input->end()), "%PDF-in");
  EXPECT_EQ(live_read_input(*live, "editor-9", *id_a, "in0").error(), kNoSuchLiveCall);
  EXPECT_EQ(live_read_input(*live, label, *id_a, "in7").error(), "input sconosciuto: in7");
  host::Invocation upload;
  upload.label = label;
  upload.body = host::Bytes{'o', 'u', 't'};
  // The call id travels in the header with a leading '+', the output name in its own header.
  upload.headers = {{"x-ornel-call", "+" + std::to_string(*id_a)}, {"x-ornel-output", "pdf"}};
  ASSERT_TRUE(live_write_output(*live, upload));
  route_live_progress(*live, label, *id_a, ProgressReport{1, 2, "half"});
  // The first reply ends the call; the second reply for the same id is ignored.
  route_live_reply(*live, label, *id_a, true, Json{{"value", 1}}, std::nullopt);
  route_live_reply(*live, label, *id_a, false, std::nullopt, std::nullopt);  // dropped

  auto done_a = finish(a);
  ASSERT_TRUE(done_a) << done_a.error().message;
  EXPECT_EQ(done_a->result, (Json{{"value", 1}}));
  EXPECT_EQ(done_a->outputs.at("pdf"), (std::vector<std::uint8_t>{'o', 'u', 't'}));
  auto report = asio::co_spawn(runtime.executor(), progress.receive(), asio::use_future).get();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->message, "half");

  const auto id_b = call_id(label, 1);
  ASSERT_TRUE(id_b);
  // Ids are handed out one after another across operations.
  EXPECT_EQ(*id_b, *id_a + 1);
  // A failure reply without error details becomes INTERNAL "unknown editor error", and the page is
  // told to cancel the call.
  route_live_reply(*live, label, *id_b, false, std::nullopt, std::nullopt);
  auto done_b = finish(b);
  ASSERT_FALSE(done_b);
  EXPECT_EQ(done_b.error(), (EditorError{"INTERNAL", "unknown editor error"}));
  EXPECT_EQ(app->fake_window(label)->scripts().back(),
            live_cancel_script(*id_b));  // a failed operation is cancelled in the page
  // Both calls have left the pending table.
  EXPECT_TRUE(live->pending.lock_anyway()->empty());
  // The title change is run as pending work, so it appears only after run_pending.
  app->run_pending();
  EXPECT_EQ(app->fake_window(label)->title(), "Ornel PDF - shown.pdf \u2013 Assistant");
}

TEST_F(LiveDispatchTest, TimeLimitClosedWindowAndReloadEndTheOperation) {
  // Changed before the first dispatch, so this window's operation times out after 100 ms with no
  // reply.
  limits.operation_limit = std::chrono::milliseconds(100);
  const std::string label = ready_window({"getText"});
  auto timed = start(run_in(label, "getText"));
  auto t = finish(timed);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().code, "TIMEOUT");
  EXPECT_TRUE(app->fake_window(label)->scripts().back().starts_with("window.__ornelMcpLiveCancel"));

  // Restored so the next operations end by reload and window closing rather than by the time
  // limit.
  limits.operation_limit = std::chrono::milliseconds(5000);
  const std::string other = ready_window({"getText"});
  auto reloaded = start(run_in(other, "getText"));
  ASSERT_TRUE(call_id(other, 0));
  // Ends the window's live calls as a page reload does, giving UNAVAILABLE with the reload text.
  fail_live_calls(*live, other);
  EXPECT_EQ(finish(reloaded).error(), (EditorError{"UNAVAILABLE", std::string(kWindowReloadedText)}));

  auto closed = start(run_in(other, "getText"));
  ASSERT_TRUE(call_id(other, 1));
  (void)app->fake_window(other)->destroy();
  EXPECT_EQ(finish(closed).error(), (EditorError{"UNAVAILABLE", std::string(kWindowClosedText)}));
}

TEST_F(LiveDispatchTest, RefusalsBeforeAnythingRuns) {
  // A window with a document that never announced itself through live_ready is refused as
  // UNSUPPORTED.
  const std::string silent = *hooks.open_editor_window(*app, dir.path() / "silent.pdf");
  with_document.insert(silent);
  auto unannounced = start(run_in(silent, "info"));
  EXPECT_EQ(finish(unannounced).error(), (EditorError{"UNSUPPORTED", std::string(kWindowNoMcpText)}));

  const std::string label = ready_window({"info"});
  auto not_offered = start(run_in(label, "ocr"));
  // The refusal names the announced version and the operation that was not offered.
  EXPECT_EQ(finish(not_offered).error().message,
            "The Ornel editor in the window (9.1) cannot run \"ocr\" on the open document.");
  auto gone = start(run_in("editor-77", "info"));
  EXPECT_EQ(finish(gone).error().message, kRunGoneText);
  // A run with neither window nor path is refused as BAD_ARGS.
  LiveRun nothing;
  nothing.operation = "info";
  auto none = start(nothing);
  EXPECT_EQ(finish(none).error(), (EditorError{"BAD_ARGS", "no document"}));
  auto exported = start(LiveExport{"editor-77"});
  EXPECT_EQ(finish(exported).error().message, kExportGoneText);
  // A directory with a PDF extension is still refused as not a PDF file.
  fs::create_directories(dir.path() / "folder.PDF");
  auto folder = start(LiveShow{dir.path() / "folder.PDF", std::nullopt});
  EXPECT_EQ(finish(folder).error().message, "Not a PDF file: " + (dir.path() / "folder.PDF").string());
}

TEST_F(LiveDispatchTest, ShowOpensAWindowWaitsForItsEditorAndTurnsThePage) {
  dir.write("Doc.PDF", "%PDF-1.7");
  const fs::path path = dir.path() / "Doc.PDF";
  // Starts the show before any window exists; the test then plays the page side.
  auto shown = start(LiveShow{path, 4});
  // Waits until the open hook has recorded the new window, then marks it as holding a document and
  // announces it with no operations, which lets the show finish.
  ASSERT_TRUE(app->run_until([&] { return open_files.contains(path.string()); }));
  const std::string label = open_files[path.string()];
  with_document.insert(label);
  live_ready(*live, label, Json{{"operations", Json::array()}});
  auto outcome = finish(shown);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->result, (Json{{"shown", true}}));
  // The requested page is reached through a navigation script evaluated after the editor is ready.
  EXPECT_EQ(app->fake_window(label)->scripts().back(), "window.__ornelNav && window.__ornelNav.goTo(4);");

  // Shown again: the window that holds it comes forward; no second window.
  auto again = start(LiveShow{path, std::nullopt});
  // The path is already open, so find_window_with_path returns its label, the window is focused
  // and the open counter stays at 1.
  ASSERT_TRUE(finish(again));
  EXPECT_EQ(focused, std::vector<std::string>{label});
  EXPECT_EQ(windows, 1);
}

}  // namespace
}  // namespace ornel::mcp
