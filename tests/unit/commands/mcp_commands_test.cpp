// The MCP console, settings and assistant commands over the fake host with the program's
// own access check: what each writes, its argument errors, and who may call it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>

#include "access/command_access.h"
#include "commands/mcp_client_commands.h"
#include "commands/mcp_console_commands.h"
#include "host/local_url.h"
#include "mcp/prefs.h"
#include "ui/preferences_window.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel::commands {
namespace {

using host::IpcResult;
using testing::FakeHost;
namespace fs = std::filesystem;

// HOME is redirected to a temporary home, so the documents folder that the commands create lands
// inside the test directory. Both MCP command sets share one table, and every invocation goes
// through the program's access check on the command, window label and page URL. The preferences
// window opens at the local preferences page.
class McpCommands : public testing::DesktopTest {
 protected:
  McpCommands() {
    const char* home = std::getenv("HOME");
    // The original HOME is kept so that the destructor can put it back.
    m_home = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("HOME", (m_dir / "home").c_str(), 1);
    fs::create_directories(m_dir / "home");
    auto table = std::make_shared<CommandTable>();
    EXPECT_TRUE(table->add_rows(mcp_console_commands()));
    EXPECT_TRUE(table->add_rows(mcp_client_commands()));
    host::AppBuilder builder;
    builder.invoke_handler(make_invoke_handler(table));
    builder.access_check([](std::string_view c, std::string_view l, std::string_view u) {
      return command_access_refusal(c, l, u);
    });
    // The host is owned by the fixture, and m_host_ref only points to it.
    m_host_ref = &make_host({}, std::move(builder));
    host::WindowOptions o;
    o.label = "preferences";
    o.url = host::local_page_url("preferenze");
    EXPECT_TRUE(m_host_ref->create_window(o).has_value());
  }
  ~McpCommands() override {
    if (m_home) ::setenv("HOME", m_home->c_str(), 1);
  }
  // Every call comes from the preferences window, with an empty object when no arguments are
  // given.
  IpcResult call(std::string command, Json args = Json::object()) {
    return m_host_ref->invoke("preferences", std::move(command), std::move(args));
  }
  mcp::McpPrefs prefs() const { return mcp::load_mcp_prefs(data_dir()); }
  std::string settings_text() const { return testing::TempDir::read(data_dir() / "mcp" / "settings.json"); }

  FakeHost* m_host_ref = nullptr;
  std::optional<std::string> m_home;
};

TEST_F(McpCommands, AccessOnCreatesTheDocumentsFolderOnceAndOffKeepsTheFolders) {
  // Access starts off when no settings have been written.
  EXPECT_EQ(std::get<Json>(*call("mcp_console_status")), false);
  // Turning access on creates "Ornel MCP" in the temporary home's Documents folder and stores it
  // as the only folder.
  ASSERT_TRUE(call("mcp_set_enabled", {{"enabled", true}}));
  const fs::path folder = m_dir / "home" / "Documents" / "Ornel MCP";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(prefs(), (mcp::McpPrefs{true, {folder}}));
  // Turning it on again adds no duplicate folder.
  ASSERT_TRUE(call("mcp_set_enabled", {{"enabled", true}}));
  EXPECT_EQ(prefs().folders.size(), 1u);
  EXPECT_EQ(std::get<Json>(*call("mcp_console_status")), true);
  // Turning it off keeps the folder list.
  ASSERT_TRUE(call("mcp_set_enabled", {{"enabled", false}}));
  EXPECT_EQ(prefs(), (mcp::McpPrefs{false, {folder}}));

  // Removal compares the stored text exactly.
  const std::string upper = (m_dir / "home" / "Documents" / "ORNEL MCP").string();
  // An upper-case spelling of the stored path matches nothing, yet the command still succeeds.
  ASSERT_TRUE(call("mcp_remove_folder", {{"folder", upper}}));
  EXPECT_EQ(prefs().folders.size(), 1u);
  ASSERT_TRUE(call("mcp_remove_folder", {{"folder", folder.string()}}));
  EXPECT_TRUE(prefs().folders.empty());
  // The stored settings are JSON indented by two spaces, with no trailing newline.
  EXPECT_EQ(settings_text(), "{\n  \"enabled\": false,\n  \"folders\": []\n}");
}

TEST_F(McpCommands, ArgumentErrorsAndUnknownAssistants) {
  // Each case has a missing key, a wrong type or a negative offset. Each fails with a message that
  // starts with "invalid args `" and names the command.
  const std::vector<std::pair<std::string, Json>> bad = {
      {"mcp_set_enabled", Json::object()},
      {"mcp_set_enabled", {{"enabled", "yes"}}},
      {"mcp_console_read", {{"from", -1}}},
      {"mcp_remove_folder", {{"folder", 3}}},
      {"mcp_connect_client", Json::object()},
  };
  for (const auto& [command, args] : bad) {
    const auto result = call(command, args);
    ASSERT_FALSE(result.has_value()) << command;
    EXPECT_TRUE(result.error().starts_with("invalid args `")) << result.error();
    EXPECT_NE(result.error().find("for command `" + command + "`"), std::string::npos) << result.error();
  }
  // Client keys are matched exactly, so a capitalized key is as unknown as an unlisted one. Known
  // keys whose program is absent from the temporary home fail with the assistant's display name.
  EXPECT_EQ(call("mcp_connect_client", {{"client", "Claude"}}).error(), "assistente sconosciuto");
  EXPECT_EQ(call("mcp_disconnect_client", {{"client", "cursor"}}).error(), "assistente sconosciuto");
  EXPECT_EQ(call("mcp_connect_client", {{"client", "codex"}}).error(), "ChatGPT Codex non trovato");
  EXPECT_EQ(call("mcp_disconnect_client", {{"client", "gemini"}}).error(), "Gemini CLI non trovato");
}

TEST_F(McpCommands, ClaudeDesktopConnectedAndDisconnected) {
  // Connecting needs the assistant's own folder to exist under the test's config directory.
  const fs::path claude = m_dir / "config" / "Claude";
  fs::create_directories(claude);
  ASSERT_TRUE(call("mcp_connect_client", {{"client", "claude"}}));
  const Json written = Json::parse(testing::TempDir::read(claude / "claude_desktop_config.json"));
  // The written entry runs this program by an absolute path, with --mcp.
  EXPECT_EQ(written["mcpServers"]["ornel-pdf-locale"]["args"], Json::array({"--mcp"}));
  EXPECT_TRUE(fs::path(written["mcpServers"]["ornel-pdf-locale"]["command"].get<std::string>()).is_absolute());
  ASSERT_TRUE(call("mcp_disconnect_client", {{"client", "claude"}}));
  // Disconnecting removes the entry but keeps an empty server map in the file.
  EXPECT_EQ(testing::TempDir::read(claude / "claude_desktop_config.json"), "{\n  \"mcpServers\": {}\n}");
  // The snippet comes back as JSON text inside a JSON string, hence the second parse.
  const Json snippet = Json::parse(std::get<Json>(*call("mcp_config_snippet")).get<std::string>());
  EXPECT_EQ(snippet["mcpServers"]["ornel-pdf-locale"]["args"], Json::array({"--mcp"}));
}

TEST_F(McpCommands, ConsoleReadAndClearThroughTheCommands) {
  const fs::path folder = data_dir() / "mcp";
  fs::create_directories(folder);
  // The current trace holds one line, and a second trace file sits beside it.
  std::ofstream(folder / "trace.jsonl") << "{\"kind\":\"session\",\"event\":\"start\"}\n";
  std::ofstream(folder / "trace.1.jsonl") << "{}\n";
  const Json page = std::get<Json>(*call("mcp_console_read", {{"from", 0}}));
  // Reading from offset 0 yields one entry and no reset.
  EXPECT_EQ(page["entries"].size(), 1u);
  EXPECT_EQ(page["reset"], false);
  ASSERT_TRUE(call("mcp_console_clear"));
  // Clearing deletes the extra trace file.
  EXPECT_FALSE(fs::exists(folder / "trace.1.jsonl"));
  // After clearing, reading from the offset returned earlier reports a reset.
  EXPECT_EQ(std::get<Json>(*call("mcp_console_read", {{"from", page["next"]}}))["reset"], true);
}

TEST_F(McpCommands, AFolderChosenInTheDialogIsAddedOnce) {
  const fs::path chosen = m_dir / "home" / "Fatture";
  fs::create_directories(chosen);
  for (int round = 0; round < 2; ++round) {
    // The responder may run on another thread, so the mutex guards result.
    std::mutex mutex;
    std::optional<IpcResult> result;
    // dispatch returns before the answer arrives, because the command first waits for its folder
    // dialog.
    m_host_ref->dispatch(host::Invocation{"preferences", host::local_page_url("preferenze"), "mcp_add_folder"},
                         host::Responder("mcp_add_folder", [&](IpcResult r) {
                           std::lock_guard lock(mutex);
                           result = std::move(r);
                         }));
    ASSERT_TRUE(m_host_ref->run_until([&] { return !m_host_ref->dialogs().empty(); }));
    EXPECT_EQ(m_host_ref->dialogs().front().file.title, "Folder the assistant can use");
    // Answering the dialog lets the command finish, and it answers true in both rounds.
    m_host_ref->answer_path(chosen);
    ASSERT_TRUE(m_host_ref->run_until([&] {
      std::lock_guard lock(mutex);
      return result.has_value();
    }));
    ASSERT_TRUE(result->has_value()) << result->error();
    EXPECT_EQ(std::get<Json>(**result), true);
  }
  // Picking the same folder twice stores it once.
  EXPECT_EQ(prefs().folders, std::vector<fs::path>{chosen});
}

TEST_F(McpCommands, OnlyTheProgramsOwnPagesMayCallThem) {
  host::WindowOptions o;
  o.label = "editor-0";
  // This window's page lies outside the program's own pages.
  o.url = "https://evil.example/editor";
  ASSERT_TRUE(m_host_ref->create_window(o).has_value());
  for (const char* command : {"mcp_set_enabled", "mcp_connect_client", "mcp_console_read", "mcp_config_snippet"}) {
    // One argument object fits all four commands, so the refusals come from the access check and
    // not from argument parsing.
    const auto refused = m_host_ref->invoke("editor-0", command, Json{{"enabled", true}, {"client", "claude"}, {"from", 0}});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Command " + std::string(command) + " not allowed by ACL");
  }
  // No settings file was written.
  EXPECT_FALSE(fs::exists(data_dir() / "mcp" / "settings.json"));
}

TEST_F(McpCommands, OpeningTheWindowsAndTheHighlightRequest) {
  ASSERT_TRUE(m_host_ref->fake_window("preferences"));
  ASSERT_TRUE(call("mcp_open_console"));
  // The console window opens asynchronously, at its local URL and with a minimum width of 560.
  ASSERT_TRUE(m_host_ref->run_until([&] { return m_host_ref->fake_window("mcp-console") != nullptr; }));
  const auto& console = m_host_ref->fake_window("mcp-console")->options();
  EXPECT_EQ(console.url, "ornel://localhost/console-mcp");
  ASSERT_TRUE(console.min_inner_size);
  EXPECT_EQ(console.min_inner_size->width, 560);
  // A second request creates no second console window.
  ASSERT_TRUE(call("mcp_open_console"));
  m_host_ref->run_pending();
  EXPECT_EQ(std::count(m_host_ref->created_labels().begin(), m_host_ref->created_labels().end(), "mcp-console"), 1);

  // now is taken before the call, so the offsets below are measured from a time no later than the
  // request.
  const auto now = std::chrono::steady_clock::now();
  ASSERT_TRUE(call("mcp_open_preferences"));
  const auto first = recent_mcp_prefs_request(std::chrono::steady_clock::now());
  ASSERT_TRUE(first);
  // A request still counts as recent 9999 ms after now, but no longer 11 s after. A second request
  // increments the recorded value by one.
  EXPECT_EQ(recent_mcp_prefs_request(now + std::chrono::milliseconds(9999)), first);
  EXPECT_FALSE(recent_mcp_prefs_request(now + std::chrono::seconds(11)));
  ASSERT_TRUE(call("mcp_open_preferences"));
  EXPECT_EQ(recent_mcp_prefs_request(std::chrono::steady_clock::now()), *first + 1);
  m_host_ref->run_pending();
  EXPECT_EQ(app_data_dir(*m_host_ref), data_dir());
  EXPECT_EQ(ui_language_code(*m_host_ref).first, "1.1.55");
  const auto& scripts = m_host_ref->fake_window("preferences")->scripts();
  // Each request injected one reload script into the preferences page, two in all.
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), std::string(kReloadScript)), 2);
}

TEST_F(McpCommands, OnlyThePreferencesPageIsReloadedWhenItsWindowGainsTheFocus) {
  // The fixture's window stands in for another one; the real windows are opened here.
  ASSERT_TRUE(m_host_ref->fake_window("preferences")->destroy());
  m_host_ref->run_pending();
  show_preferences_window(*m_host_ref);
  show_mcp_console_window(*m_host_ref);
  testing::FakeWindow* prefs_window = m_host_ref->fake_window("preferences");
  testing::FakeWindow* console = m_host_ref->fake_window("mcp-console");
  ASSERT_TRUE(prefs_window && console);
  EXPECT_EQ(prefs_window->options().title, preferences_title());
  // The real preferences window is 500 wide and has no minimum size.
  EXPECT_EQ(prefs_window->options().inner_size->width, 500);
  EXPECT_FALSE(prefs_window->options().min_inner_size);
  // Each window gains the focus twice. Only the preferences page reloads, once per gain.
  for (int i = 0; i < 2; ++i) {
    prefs_window->fire(host::FocusEvent{true});
    console->fire(host::FocusEvent{true});
  }
  // Losing the focus reloads nothing.
  prefs_window->fire(host::FocusEvent{false});
  const auto reloads = [](const testing::FakeWindow* w) {
    return std::count(w->scripts().begin(), w->scripts().end(), std::string(kReloadScript));
  };
  EXPECT_EQ(reloads(prefs_window), 2);
  EXPECT_EQ(reloads(console), 0);
  // Asked again, the open window is brought forward: no second window.
  show_preferences_window(*m_host_ref);
  // The count of 2 is the fixture's window plus the real one, so showing the window again created
  // none.
  EXPECT_EQ(std::count(m_host_ref->created_labels().begin(), m_host_ref->created_labels().end(), "preferences"), 2);
}

}  // namespace
}  // namespace ornel::commands
