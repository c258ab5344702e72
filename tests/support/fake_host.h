// The fake host backend: an App without a display. It records windows, evaluated scripts,
// menus, dialogs, tray icons and opened links, runs posted work on the test's thread, and
// lets a test play the page side by invoking commands as a given window and address. A window
// operation called from another thread than the test's fails the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "host/app.h"

namespace ornel::testing {

class FakeHost;

class FakeWindow : public host::Window {
 public:
  FakeWindow(FakeHost& host, host::WindowOptions options);

  // What the window was built with (label, url, title, sizes, init scripts, menu, ...).
  const host::WindowOptions& options() const { return m_options; }
  // Every script evaluated in the page, in order.
  const std::vector<std::string>& scripts() const { return m_scripts; }
  // Every address navigated to after creation, in order.
  const std::vector<std::string>& navigations() const { return m_navigations; }
  const std::vector<std::string>& editing_commands() const { return m_editing; }
  int close_requests() const { return m_close_requests; }

  // Plays an event to the window's handlers; the event as the handlers left it.
  host::WindowEvent fire(host::WindowEvent event);
  // The user clicks the close button: a close request, then (unless prevented) destruction.
  bool user_close();
  // Makes an operation fail with this text ("" clears).
  void fail_operations(std::string error) { m_failure = std::move(error); }
  void set_url(std::string url) { m_url = std::move(url); }
  void set_monitor(std::optional<host::Monitor> monitor) { m_monitor = monitor; }
  void set_scale_factor(double scale) { m_scale = scale; }
  // Plays the page's side of evaluated scripts: called with each one as it is evaluated.
  void on_script(std::function<void(const std::string&)> page) { m_page = std::move(page); }

  // host::Window
  const std::string& label() const override { return m_options.label; }
  bool alive() const override { return main_thread() && m_alive; }
  void add_event_handler(host::WindowEventHandler handler) override;
  std::string url() const override { return main_thread() ? m_url : std::string(); }
  std::expected<void, std::string> navigate(std::string_view url) override;
  std::expected<void, std::string> reload() override;
  std::expected<void, std::string> eval_script(std::string_view script) override;
  std::expected<void, std::string> editing_command(std::string_view command) override;
  std::string title() const override { return main_thread() ? m_title : std::string(); }
  std::expected<void, std::string> set_title(std::string_view title) override;
  std::expected<host::PhysicalPosition, std::string> outer_position() const override;
  std::expected<host::PhysicalSize, std::string> outer_size() const override;
  std::expected<host::PhysicalSize, std::string> inner_size() const override;
  std::expected<double, std::string> scale_factor() const override;
  std::expected<void, std::string> set_outer_position(host::PhysicalPosition position) override;
  std::expected<void, std::string> set_inner_size(host::PhysicalSize size) override;
  std::optional<host::Monitor> current_monitor() const override {
    return main_thread() ? m_monitor : std::nullopt;
  }
  bool is_visible() const override { return main_thread() && m_visible; }
  bool is_maximized() const override { return main_thread() && m_maximized; }
  bool is_minimized() const override { return main_thread() && m_minimized; }
  bool is_focused() const override { return main_thread() && m_focused; }
  bool is_enabled() const override { return main_thread() && m_enabled; }
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> focus() override;
  std::expected<void, std::string> maximize() override;
  std::expected<void, std::string> unmaximize() override;
  std::expected<void, std::string> minimize() override;
  std::expected<void, std::string> unminimize() override;
  std::expected<void, std::string> set_enabled(bool enabled) override;
  std::expected<void, std::string> request_close() override;
  std::expected<void, std::string> destroy() override;
  std::expected<void, std::string> set_menu(std::optional<host::MenuBarModel> menu) override;
  std::optional<host::MenuBarModel> menu() const override {
    return main_thread() ? m_menu : std::nullopt;
  }
  std::expected<void, std::string> set_menu_item_enabled(std::string_view id,
                                                         bool enabled) override;
  std::expected<void, std::string> set_menu_item_checked(std::string_view id,
                                                         bool checked) override;

 private:
  // Whether the call runs on the host's main thread; a call from another thread fails the
  // running test.
  bool main_thread(std::source_location where = std::source_location::current()) const;
  std::expected<void, std::string> check(
      std::source_location where = std::source_location::current()) const;

  FakeHost* m_host;
  host::WindowOptions m_options;
  std::vector<host::WindowEventHandler> m_handlers;
  std::vector<std::string> m_scripts;
  std::function<void(const std::string&)> m_page;
  std::vector<std::string> m_navigations;
  std::vector<std::string> m_editing;
  std::string m_url;
  std::string m_title;
  std::optional<host::MenuBarModel> m_menu;
  std::optional<host::Monitor> m_monitor;
  host::PhysicalPosition m_position;
  host::PhysicalSize m_inner;
  double m_scale = 1.0;
  std::string m_failure;
  int m_close_requests = 0;
  bool m_alive = true;
  bool m_visible = true;
  bool m_maximized = false;
  bool m_minimized = false;
  bool m_focused = false;
  bool m_enabled = true;
};

class FakeTray : public host::Tray {
 public:
  explicit FakeTray(host::TrayOptions options) : m_options(std::move(options)) {}
  const host::TrayOptions& options() const { return m_options; }
  const std::string& id() const override { return m_options.id; }
  std::expected<void, std::string> set_menu(std::vector<host::MenuEntry> menu) override;
  std::expected<void, std::string> set_tooltip(std::string_view tooltip) override;
  std::expected<void, std::string> set_visible(bool visible) override;
  bool visible() const override { return m_visible; }

 private:
  host::TrayOptions m_options;
  bool m_visible = true;
};

// A dialog the program showed and the test has not answered yet.
struct FakeDialog {
  enum class Kind { Message, OpenFiles, SavePath, Folder };
  Kind kind = Kind::Message;
  host::MessageDialog message;
  host::FileDialog file;
};

class FakeHost : public host::App {
 public:
  // Takes what a builder collected; the calling thread is the main thread.
  explicit FakeHost(host::AppSpec spec, Runtime& runtime = shared_runtime());
  explicit FakeHost(host::AppBuilder builder, Runtime& runtime = shared_runtime());
  ~FakeHost() override;

  // Runs the setup step; its error as the framework reports it ("Failed to setup app: ...").
  std::expected<void, std::string> start(host::RunEventHandler on_run_event = {});

  // Runs posted work until none is left.
  void run_pending();
  // Runs posted work until `done` holds or `timeout` passes; whether it holds.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

  // The page side: calls `command` as the page of window `label` (the window's current
  // address unless `url` is given) and waits for the reply, running the main thread.
  host::IpcResult invoke(std::string label, std::string command,
                         host::IpcBody body = Json::object(),
                         std::map<std::string, std::string> headers = {},
                         std::optional<std::string> url = std::nullopt);

  // Windows.
  FakeWindow* fake_window(std::string_view label) const;
  // Labels of every window ever created, in order.
  const std::vector<std::string>& created_labels() const { return m_created; }
  void set_monitors(std::vector<host::Monitor> monitors) { m_monitors = std::move(monitors); }
  void fail_window_creation(std::string error) { m_create_failure = std::move(error); }

  // Dialogs waiting for an answer, oldest first.
  const std::deque<FakeDialog>& dialogs() const { return m_dialogs; }
  std::vector<FakeDialog> shown_dialogs() const { return m_shown; }
  void answer_message(bool confirmed);
  void answer_paths(std::optional<std::vector<std::filesystem::path>> paths);
  void answer_path(std::optional<std::filesystem::path> path);

  // Menu clicks.
  void click_menu(std::string_view label, std::string_view id);
  void click_tray(std::string_view tray_id, std::string_view id);
  FakeTray* fake_tray(std::string_view id) const;

  // Links and files handed to the default handler, and files revealed.
  const std::vector<std::string>& opened() const { return m_opened; }
  const std::vector<std::filesystem::path>& revealed() const { return m_revealed; }
  void fail_open(std::string error) { m_open_failure = std::move(error); }

  // Clearings of the website data asked for; a failure text makes the next ones fail.
  int website_data_clears() const { return m_website_data_clears; }
  void fail_clear_website_data(std::string error) { m_clear_failure = std::move(error); }

  // A second start of the program handing over its arguments.
  void second_instance(std::vector<std::string> args, std::string cwd = "/");

  // Exit: the code the loop ended with (none while running), and how many exit requests came.
  std::optional<int> exit_code() const { return m_exit_code; }
  bool exited() const { return m_exit_code.has_value(); }
  int exit_requests() const { return m_exit_requests; }

  // host::App
  bool on_main_thread() const override;
  bool post_to_main(std::function<void()> work) override;
  std::expected<host::WindowPtr, std::string> create_window(host::WindowOptions options) override;
  host::WindowPtr window(std::string_view label) const override;
  std::vector<host::WindowPtr> windows() const override;
  std::vector<host::Monitor> monitors() const override { return m_monitors; }
  void set_menu_listener(host::MenuListener listener) override {
    m_menu_listener = std::move(listener);
  }
  void show_message(host::MessageDialog dialog, host::MessageDone done) override;
  void pick_files(host::FileDialog dialog, host::PathsDone done) override;
  void pick_save_path(host::FileDialog dialog, host::PathDone done) override;
  void pick_folder(host::FileDialog dialog, host::PathDone done) override;
  std::expected<host::TrayPtr, std::string> create_tray(host::TrayOptions options) override;
  host::TrayPtr tray_by_id(std::string_view id) const override;
  void remove_tray(std::string_view id) override;
  std::expected<void, std::string> open_with_default(std::string_view target) override;
  std::expected<void, std::string> reveal_in_folder(const std::filesystem::path& path) override;
  void clear_website_data(ClearDone done) override;
  void exit(int code) override;

 private:
  friend class FakeWindow;
  void window_destroyed(const std::string& label);
  void exit_requested(std::optional<int> code);

  std::thread::id m_main;
  host::RunEventHandler m_on_run_event;
  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::shared_ptr<FakeWindow>> m_windows;
  std::vector<std::string> m_created;
  std::vector<host::Monitor> m_monitors;
  std::string m_create_failure;
  host::MenuListener m_menu_listener;
  struct PendingDialog {
    FakeDialog dialog;
    host::MessageDone message_done;
    host::PathsDone paths_done;
    host::PathDone path_done;
  };
  std::deque<FakeDialog> m_dialogs;
  std::deque<PendingDialog> m_pending_dialogs;
  std::vector<FakeDialog> m_shown;
  std::vector<std::shared_ptr<FakeTray>> m_trays;
  std::vector<std::string> m_opened;
  std::vector<std::filesystem::path> m_revealed;
  std::string m_open_failure;
  int m_website_data_clears = 0;
  std::string m_clear_failure;
  std::optional<int> m_exit_code;
  int m_exit_requests = 0;
};

// A backend whose build gives a FakeHost; run() runs setup and the posted work until exit.
class FakeBackend : public host::Backend {
 public:
  std::expected<std::unique_ptr<host::BuiltApp>, std::string> build(host::AppSpec spec) override;
  // Set to make build fail with this text.
  std::optional<std::string> build_failure;
};

}  // namespace ornel::testing
