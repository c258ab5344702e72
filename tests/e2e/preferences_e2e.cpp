// The preferences and MCP console windows over real WebKitGTK under Xvfb, with the
// program's command table, access check and page handler in a private home: the
// preferences open through their command, assistant access switched in the page decides
// whether a real MCP-mode process lets a tool call through, Claude Desktop is set up from
// the MCP tab, a folder chosen in the folder dialog is authorized, and the console shows
// what that process has just traced.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "access/command_access.h"
#include "commands/desktop_commands.h"
#include "commands/desktop_program.h"
#include "host/gtk/gtk_backend.h"
#include "host/local_url.h"
#include "mcp/request_handler.h"
#include "shell/desktop_hooks.h"
#include "shell/states.h"
#include "support/temp_dir.h"
#include "ui/local_page_handler.h"
#include "ui/preferences_window.h"

namespace ornel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The command through which the test's own scripts hand values back from a page.
constexpr std::string_view kReportCommand = "e2e_report";

class Reports {
 public:
  void put(int id, Json value) {
    std::lock_guard lock(m_mutex);
    m_values[id] = std::move(value);
    m_changed.notify_all();
  }
  std::optional<Json> take(int id, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [&] { return m_values.contains(id); })) return std::nullopt;
    return m_values[id];
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int, Json> m_values;
};

// "ornel-desktop --mcp" as an assistant starts it: JSON-RPC lines on its standard input
// and output.
class McpProcess {
 public:
  McpProcess(const std::vector<std::string>& env) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> envs = env;
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      char* argv[] = {const_cast<char*>(ORNEL_PROGRAM), const_cast<char*>("--mcp"), nullptr};
      ::execve(ORNEL_PROGRAM, argv, envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~McpProcess() {
    ::close(m_in);
    int status = 0;
    for (int i = 0; i < 50 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
    if (::waitpid(m_pid, &status, WNOHANG) == 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
    }
    ::close(m_out);
  }
  void send(const Json& message) {
    const std::string line = message.dump() + "\n";
    EXPECT_EQ(::write(m_in, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // The answer to request `id`, skipping notifications.
  std::optional<Json> answer(int id, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      for (std::size_t nl; (nl = m_buffer.find('\n')) != std::string::npos;) {
        Json message = Json::parse(m_buffer.substr(0, nl), nullptr, false);
        m_buffer.erase(0, nl + 1);
        if (message.is_object() && message.value("id", -1) == id) return message;
      }
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[8192];
      const ssize_t n = ::read(m_out, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      m_buffer.append(buf, static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::string m_buffer;
};

// Main thread: selects `folder` in the open folder dialog titled `title` and, once the
// dialog has loaded it, accepts; true when accepted.
bool answer_folder_dialog(std::string_view title, const fs::path& folder) {
  GList* windows = gtk_window_list_toplevels();
  bool answered = false;
  for (GList* l = windows; l != nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!GTK_IS_FILE_CHOOSER_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
    const char* t = gtk_window_get_title(GTK_WINDOW(w));
    if (t == nullptr || title != t) continue;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(w);
    gchar* selected = gtk_file_chooser_get_filename(chooser);
    const bool ready = selected != nullptr && folder == selected;
    g_free(selected);
    if (ready) {
      gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
      answered = true;
    } else {
      (void)gtk_file_chooser_set_filename(chooser, folder.c_str());
    }
    break;
  }
  g_list_free(windows);
  return answered;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

class PreferencesE2e : public ::testing::Test {
 protected:
  PreferencesE2e() {
    ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    ::setenv("HOME", (m_dir / "home").c_str(), 1);
    ::setenv("ORNEL_LANG", "en", 1);
    fs::create_directories(m_dir / "home");
  }

  fs::path data_dir() const { return m_dir / "config" / app_context().identifier; }

  // Evaluates `expression` in the window's page until the page hands back its value.
  std::optional<Json> ask(host::App& app, std::string_view label, const std::string& expression) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int id = m_next_id++;
      const std::string script = "Promise.resolve().then(() => (" + expression +
                                 ")).then(v => window.__ORNEL_IPC__.invoke('e2e_report', {id: " + std::to_string(id) +
                                 ", value: v === undefined ? null : v}), e => window.__ORNEL_IPC__.invoke('e2e_report', "
                                 "{id: " + std::to_string(id) + ", value: {error: String(e)}}));";
      const std::string name(label);
      (void)app.post_to_main([&app, name, script] {
        if (auto w = app.window(name)) (void)w->eval_script(script);
      });
      if (auto value = m_reports.take(id, 1500ms)) return value;
    }
    return std::nullopt;
  }

  // Waits until the expression is true in the page.
  bool page_holds(host::App& app, std::string_view label, const std::string& expression) {
    for (int i = 0; i < 40; ++i) {
      const auto value = ask(app, label, expression);
      if (value && *value == true) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }

  testing::TempDir m_dir;
  Reports m_reports;
  std::atomic<int> m_next_id{1};
};

TEST_F(PreferencesE2e, AccessSwitchClaudeSetUpAndTheConsole) {
  fs::create_directories(m_dir / "config" / "Claude");
  host::AppBuilder builder;
  register_desktop_states(builder.states());
  builder.manage(std::make_shared<DesktopHooks>(commands::desktop_program_hooks()));
  builder.invoke_handler([this](host::App& app, host::InvokeRequest& request) {
    if (request.call.command == kReportCommand) {
      const Json& body = std::get<Json>(request.call.body);
      m_reports.put(body.value("id", 0), body.value("value", Json()));
      request.responder.resolve(nullptr);
      return true;
    }
    return commands::desktop_invoke_handler(app, request);
  });
  builder.access_check([](std::string_view command, std::string_view label, std::string_view url) {
    if (command == kReportCommand) return std::optional<std::string>();
    return command_access_refusal(command, label, url);
  });
  builder.uri_scheme(std::string(host::kLocalScheme), local_page_handler);
  builder.dialog_plugin().shell_plugin();

  std::thread driver;
  builder.setup([&](host::App& app) -> std::expected<void, std::string> {
    driver = std::thread([&app, this] {
      const auto finish = [&app](int code) { app.exit(code); };
      // The console page asks for the preferences, as its "turn on" button does.
      app.dispatch(host::Invocation{std::string(kMcpConsoleLabel), host::local_page_url("console-mcp"),
                                    "mcp_open_preferences"},
                   host::Responder("mcp_open_preferences", [](host::IpcResult) {}));
      const std::string prefs(kPreferencesLabel);
      if (!page_holds(app, prefs, "!!document.getElementById('mcp-attivo') && document.title === 'Preferences'")) {
        ADD_FAILURE() << "the preferences page did not show";
        return finish(1);
      }
      // Asked for the assistant switch: the MCP tab is shown.
      EXPECT_TRUE(page_holds(app, prefs, "!document.getElementById('pannello-mcp').hidden"));

      // Assistant access on, from the page.
      (void)ask(app, prefs, "(document.getElementById('mcp-attivo').click(), true)");
      const fs::path settings = data_dir() / "mcp" / "settings.json";
      EXPECT_TRUE(wait_for([&] { return testing::read_file(settings).find("\"enabled\": true") != std::string::npos; }, 10s))
          << testing::read_file(settings);

      // A real MCP-mode process: its tool call gets through.
      std::vector<std::string> env;
      for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
      env.push_back("ORNEL_EDITOR=dev");
      env.push_back("ORNEL_DEV_EDITOR_ORIGIN=http://127.0.0.1:9");
      McpProcess mcp(env);
      mcp.send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
                            {"clientInfo", {{"name", "e2e-client"}, {"version", "1"}}}}}});
      EXPECT_TRUE(mcp.answer(1, 30s));
      mcp.send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
      const auto tool_text = [&](int id) -> std::string {
        mcp.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                  {"params", {{"name", "pdf_find_text"}, {"arguments", {{"path", "/nowhere/x.pdf"}, {"text", "a"}}}}}});
        const auto answer = mcp.answer(id, 60s);
        if (!answer) return "no answer";
        return answer->at("result").at("content").at(0).value("text", "");
      };
      const std::string on_text = tool_text(2);
      EXPECT_NE(on_text, "no answer");
      EXPECT_NE(on_text, mcp::kAssistantsDisabledText);

      // Claude Desktop set up from the MCP tab.
      EXPECT_TRUE(page_holds(app, prefs, "!!document.querySelector('.mcp-client[data-client=\"claude\"][data-azione=\"collega\"]')"));
      (void)ask(app, prefs, "(document.querySelector('.mcp-client[data-client=\"claude\"]').click(), true)");
      const fs::path claude = m_dir / "config" / "Claude" / "claude_desktop_config.json";
      EXPECT_TRUE(wait_for([&] { return fs::exists(claude); }, 10s));
      const Json config = Json::parse(testing::read_file(claude), nullptr, false);
      // The registered command is the running program's own path (here, this test process).
      EXPECT_EQ(config["mcpServers"]["ornel-pdf-locale"]["command"], fs::read_symlink("/proc/self/exe").string())
          << config.dump();
      EXPECT_EQ(config["mcpServers"]["ornel-pdf-locale"]["args"], Json::array({"--mcp"}));
      EXPECT_TRUE(page_holds(app, prefs, "!!document.querySelector('.mcp-client[data-client=\"claude\"][data-azione=\"scollega\"]')"));

      // A folder added through the folder dialog lands in the settings.
      const fs::path invoices = m_dir / "home" / "Fatture";
      fs::create_directories(invoices);
      (void)ask(app, prefs, "(document.getElementById('mcp-aggiungi').click(), true)");
      EXPECT_TRUE(wait_for([&] {
        auto answered = app.call_on_main([&] { return answer_folder_dialog("Folder the assistant can use", invoices); });
        return answered && *answered;
      }, 10s));
      EXPECT_TRUE(wait_for([&] { return testing::read_file(settings).find(invoices.string()) != std::string::npos; }, 10s))
          << testing::read_file(settings);

      // Access off again: the same process now refuses.
      (void)ask(app, prefs, "(document.getElementById('mcp-attivo').click(), true)");
      EXPECT_TRUE(wait_for([&] { return testing::read_file(settings).find("\"enabled\": false") != std::string::npos; }, 10s));
      EXPECT_EQ(tool_text(3), mcp::kAssistantsDisabledText);

      // The console shows what the process has just traced.
      (void)app.post_to_main([&app] { (void)run_mcp_console_window(app); });
      const std::string console(kMcpConsoleLabel);
      EXPECT_TRUE(page_holds(app, console,
                             "document.getElementById('elenco').textContent.indexOf('pdf_find_text') >= 0 && "
                             "document.querySelectorAll('details.riga.response').length >= 2"));
      EXPECT_TRUE(page_holds(app, console, "!document.getElementById('spento').hidden"));
      // Refused and failed calls are drawn as errors; every row of this process is session #1.
      EXPECT_TRUE(page_holds(app, console,
                             "document.querySelector('details.riga.response.errore b').textContent === "
                             "'pdf_find_text \u2014 error' && Array.from(document.querySelectorAll('.sessione'))"
                             ".every(s => s.textContent === '#1')"));
      finish(0);
    });
    return {};
  });

  auto backend = host::gtk::make_gtk_backend();
  auto built = builder.build(*backend);
  ASSERT_TRUE(built) << built.error();
  std::atomic<bool> finished{false};
  host::App& app = (*built)->app();
  std::thread watchdog([&] {
    const auto end = std::chrono::steady_clock::now() + 240s;
    while (!finished && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(100ms);
    if (!finished) {
      ADD_FAILURE() << "the test did not finish in time";
      app.exit(99);
    }
  });
  const int code = (*built)->run([](host::App&, host::RunEvent& event) {
    if (auto* request = std::get_if<host::ExitRequestedEvent>(&event); request && !request->code) request->prevent_exit();
  });
  finished = true;
  if (driver.joinable()) driver.join();
  watchdog.join();
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace ornel
