/*
 * Tests for program start. They cover choosing desktop or MCP mode from the arguments and
 * collecting MCP root folders. They also cover run_program, which builds the app context and the
 * host app, then hands the app to the wiring's desktop setup or MCP registration. The fixture part
 * checks the exit rules in on_run_event: unsaved editor windows hold an exit request, and
 * background mode keeps the program alive without windows. An exit that goes through saves one
 * editor window's geometry, and the final exit event deletes the preview folder.
 */
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "shell/run_events.h"
#include "shell/startup.h"
#include "shell/states.h"
#include "support/fake_host.h"

namespace ornel {
namespace {

using testing::FakeBackend;
using testing::FakeHost;

// Every argument list starts with a program path, which the parsers skip.
std::vector<std::string> argv_of(std::initializer_list<std::string> rest) {
  std::vector<std::string> args{"/opt/ornel/ornel-desktop"};
  args.insert(args.end(), rest);
  return args;
}

TEST(Startup, ModeChoice) {
  // Only an exact, case-sensitive --mcp after the program path selects MCP mode; its position
  // among the other arguments does not matter.
  const std::pair<std::vector<std::string>, RunMode> cases[] = {
      {argv_of({}), RunMode::Desktop},
      {argv_of({"--mcp"}), RunMode::Mcp},
      {argv_of({"a.pdf", "--root", "x", "--mcp"}), RunMode::Mcp},
      {argv_of({"--MCP"}), RunMode::Desktop},
      {argv_of({"--mcp "}), RunMode::Desktop},
      {{"--mcp"}, RunMode::Desktop},  // the program path itself
  };
  for (const auto& [args, mode] : cases) EXPECT_EQ(choose_mode(args), mode) << args.size();
}

TEST(Startup, RootFoldersFromArgumentsThenEnvironment) {
  // Both the --root X and --root=X forms are collected in order. A trailing --root with nothing
  // after it is dropped.
  EXPECT_EQ(mcp_root_folders(argv_of({"--mcp", "--root", "C:\\a", "--root=C:\\b", "--root"}),
                             std::nullopt),
            (std::vector<std::string>{"C:\\a", "C:\\b"}));
  // --root= gives an empty folder, and --root takes the next argument even when that argument
  // looks like a flag.
  EXPECT_EQ(mcp_root_folders(argv_of({"--root=", "--root", "--mcp"}), std::nullopt),
            (std::vector<std::string>{"", "--mcp"}));
  // Environment folders come after the command-line ones. The list is split on semicolons, and
  // empty segments are dropped.
  EXPECT_EQ(mcp_root_folders(argv_of({"--root=/cli"}), std::string_view(";C:\\x;;C:\\y;")),
            (std::vector<std::string>{"/cli", "C:\\x", "C:\\y"}));
  // A quoted segment keeps its semicolon and loses the quotes.
  EXPECT_EQ(split_path_list("\"C:\\a;b\";c"), (std::vector<std::string>{"C:\\a;b", "c"}));
  // Every occurrence of shell=ornel-desktop is rewritten, not only the query parameter.
  EXPECT_EQ(mcp_editor_url("https://e/editor?shell=ornel-desktop&x=shell=ornel-desktop"),
            "https://e/editor?shell=ornel-mcp&x=shell=ornel-mcp");
  EXPECT_EQ(mcp_editor_url("https://e/editor?v=1"), "https://e/editor?v=1");
}

std::expected<AppContext, std::string> good_context() {
  AppContext context;
  context.identifier = "com.ornel.test";
  context.product_name = "Ornel PDF";
  return context;
}

TEST(Startup, ContextFailureEndsWith101BeforeAnything) {
  FakeBackend backend;
  StartupWiring wiring;
  bool setup_ran = false;
  wiring.setup_desktop = [&](host::App&, bool) -> std::expected<void, std::string> {
    setup_ran = true;
    return {};
  };
  const ContextBuilder failing = []() -> std::expected<AppContext, std::string> {
    return std::unexpected(std::string("bad config"));
  };
  // A context failure ends with 101, and setup never runs.
  EXPECT_EQ(run_program(argv_of({}), backend, wiring, failing), 101);
  EXPECT_FALSE(setup_ran);
  // A backend that cannot build the app also gives 101, in both modes.
  backend.build_failure = "no display";
  EXPECT_EQ(run_program(argv_of({}), backend, wiring, good_context), 101);
  EXPECT_EQ(run_program(argv_of({"--mcp"}), backend, wiring, good_context), 101);
}

TEST(Startup, DesktopModeRegistersStatesHandlerAndSetup) {
  FakeBackend backend;
  StartupWiring wiring;
  std::optional<bool> flag;
  std::size_t states = 0;
  bool single = false;
  bool plugins = false;
  wiring.on_second_instance = [](host::App&, std::vector<std::string>, std::string) {};
  wiring.desktop_invoke_handler = [](host::App&, host::InvokeRequest&) { return false; };
  wiring.desktop_hooks.live_host_script = "/* the wiring's hooks */";
  // The setup sees the full app: 14 states, single-instance and the three plugins switched on, the
  // context's identifier, and the wiring's hooks as registered.
  wiring.setup_desktop = [&](host::App& app, bool by_task) -> std::expected<void, std::string> {
    flag = by_task;
    states = app.states().order().size();
    single = app.spec().single_instance.has_value();
    plugins = app.spec().plugins_shell && app.spec().plugins_dialog && app.spec().plugins_fs;
    EXPECT_EQ(app.identity().identifier, "com.ornel.test");
    EXPECT_NE(app.state<Documents>(), nullptr);
    EXPECT_NE(app.state<Host>(), nullptr);
    EXPECT_EQ(desktop_hooks(app).live_host_script, "/* the wiring's hooks */");
    // The exit code set here is the value run_program returns.
    app.exit(4);
    return {};
  };
  // --startup-task sets the setup's flag; an ordinary file argument leaves it false.
  EXPECT_EQ(run_program(argv_of({"--startup-task"}), backend, wiring, good_context), 4);
  EXPECT_EQ(flag, std::optional<bool>(true));
  EXPECT_EQ(states, 14u);  // the desktop states and the hooks
  EXPECT_TRUE(single);
  EXPECT_TRUE(plugins);
  EXPECT_EQ(run_program(argv_of({"a.pdf"}), backend, wiring, good_context), 4);
  EXPECT_EQ(flag, std::optional<bool>(false));
}

TEST(Startup, McpModeHandsTheRecordToItsRegistration) {
  FakeBackend backend;
  StartupWiring wiring;
  std::optional<McpSetup> got;
  std::size_t states = 99;
  ::setenv("ORNEL_MCP_ROOTS", "/env/one;;/env/two", 1);
  wiring.register_mcp_mode = [&](host::AppBuilder& builder,
                                 McpSetup setup) -> host::RunEventHandler {
    got = setup;
    // In MCP mode the registration adds its own setup, which sees an app with no desktop states
    // and no single-instance.
    builder.setup([&states](host::App& app) -> std::expected<void, std::string> {
      states = app.states().order().size();
      EXPECT_FALSE(app.spec().single_instance.has_value());
      app.exit(0);
      return {};
    });
    return {};
  };
  EXPECT_EQ(run_program(argv_of({"--mcp", "--root", "/a"}), backend, wiring, good_context), 0);
  ::unsetenv("ORNEL_MCP_ROOTS");
  ASSERT_TRUE(got);
  // The command-line roots come first, then the environment's, with its empty segment dropped.
  EXPECT_EQ(got->roots, (std::vector<std::string>{"/a", "/env/one", "/env/two"}));
  EXPECT_EQ(got->editor_url.find("shell=ornel-desktop"), std::string::npos);
  EXPECT_EQ(states, 0u);  // none of the desktop states
}

// ---- exit rules ----

struct ExitFixture : ::testing::Test {
  // The host is built from a spec with the desktop states and hooks whose geometry saver records
  // window labels. It is started with on_run_event as its run-event handler.
  ExitFixture() : host(spec()) { EXPECT_TRUE(host.start(on_run_event)); }
  // quitting_flag lives outside the fixture, so it is reset for the next test.
  ~ExitFixture() override { quitting_flag() = false; }
  host::AppSpec spec() {
    host::AppBuilder builder;
    register_desktop_states(builder.states());
    DesktopHooks hooks;
    hooks.save_window_geometry = [this](host::App&, const std::string& label) {
      saved.push_back(label);
    };
    builder.manage(std::make_shared<DesktopHooks>(std::move(hooks)));
    return builder.release();
  }
  void open(std::string label) { ASSERT_TRUE(host.create_window({.label = std::move(label)})); }
  // Marks a window as having unsaved changes in the Menus state.
  void set_dirty(const std::string& label) {
    (**host.state<Menus>()->windows.lock())[label].is_dirty = true;
  }

  std::vector<std::string> saved;
  FakeHost host;
};

TEST_F(ExitFixture, UnsavedChangesHoldTheExitAndAskEveryEditorWindow) {
  open("editor-1");
  open("editor-0");
  open("preferences");
  set_dirty("editor-1");
  int close_requests = 0;
  for (auto label : {"editor-0", "editor-1"}) {
    host.fake_window(label)->add_event_handler([&](host::Window&, host::WindowEvent& e) {
      if (auto* c = std::get_if<host::CloseRequestedEvent>(&e)) {
        ++close_requests;
        c->prevent = true;  // the page's close guard keeps it open
      }
    });
  }
  host::RunEvent event = host::ExitRequestedEvent{};
  on_run_event(host, event);
  // editor-1 has unsaved changes, so the request is held and both editor windows, editor-0
  // included, are asked to close.
  EXPECT_TRUE(std::get<host::ExitRequestedEvent>(event).prevented);
  EXPECT_EQ(close_requests, 2);
  EXPECT_TRUE(saved.empty());
  EXPECT_FALSE(host.state<WindowPlacements>()->geometry_saving_stopped);

  // With a code the request goes through and saves the current window's geometry.
  **host.state<WindowPlacements>()->last_focused.lock() = "editor-0";
  host::RunEvent coded = host::ExitRequestedEvent{3};
  on_run_event(host, coded);
  EXPECT_FALSE(std::get<host::ExitRequestedEvent>(coded).prevented);
  // The last focused window is the one saved, and geometry saving then stops.
  EXPECT_EQ(saved, std::vector<std::string>{"editor-0"});
  EXPECT_TRUE(host.state<WindowPlacements>()->geometry_saving_stopped);
}

TEST_F(ExitFixture, BackgroundModeKeepsTheProgramWithoutWindowsUntilQuit) {
  host::RunEvent event = host::ExitRequestedEvent{};
  on_run_event(host, event);
  EXPECT_TRUE(std::get<host::ExitRequestedEvent>(event).prevented);  // notify and background on

  // Once quitting, the request goes through even with background on.
  quitting_flag() = true;
  host::RunEvent after_quit = host::ExitRequestedEvent{};
  on_run_event(host, after_quit);
  EXPECT_FALSE(std::get<host::ExitRequestedEvent>(after_quit).prevented);
  EXPECT_TRUE(saved.empty());  // no window, nothing saved
  EXPECT_FALSE(host.state<WindowPlacements>()->geometry_saving_stopped);

  quitting_flag() = false;
  // With background off, the request goes through with no window open.
  host.state<ReceivedPdfs>()->background = false;
  host::RunEvent off = host::ExitRequestedEvent{};
  on_run_event(host, off);
  EXPECT_FALSE(std::get<host::ExitRequestedEvent>(off).prevented);
}

TEST_F(ExitFixture, WithoutAFocusedWindowTheLastOneIsSavedAndExitRemovesThePreviewFolder) {
  open("editor-2");
  open("editor-10");
  open("about");
  host::RunEvent event = host::ExitRequestedEvent{};
  on_run_event(host, event);
  EXPECT_FALSE(std::get<host::ExitRequestedEvent>(event).prevented);
  // Nothing is focused and nothing is unsaved, so the exit goes through. editor-10 is the one
  // saved, not editor-2 or the about window.
  EXPECT_EQ(saved, std::vector<std::string>{"editor-10"});

  const auto folder = preview_temp_dir();
  std::filesystem::create_directories(folder / "inner");
  std::ofstream(folder / "inner" / "page.pdf") << "x";
  // The final exit event deletes the preview folder together with its contents.
  host::RunEvent exit_event = host::ExitEvent{0};
  on_run_event(host, exit_event);
  EXPECT_FALSE(std::filesystem::exists(folder));
  on_run_event(host, exit_event);  // a missing folder is fine
}

}  // namespace
}  // namespace ornel
