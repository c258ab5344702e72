// The application: the builder that collects what a process registers (managed states, the
// command handler, URI schemes, the setup step, the run-event callback, the access check,
// single-instance hand-over), and the handle (`App`) that feature code is given to reach
// windows, dialogs, the tray, the main thread and the states.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/state_registry.h"
#include "host/dialogs.h"
#include "host/ipc.h"
#include "host/menu.h"
#include "host/runtime.h"
#include "host/window.h"

namespace ornel::host {

class App;

// ---- run events ----

// The program asked to exit (with a code), or the last window closed (no code).
struct ExitRequestedEvent {
  std::optional<int> code;
  bool prevented = false;
  void prevent_exit() { prevented = true; }
};
// The event loop is about to end.
struct ExitEvent {
  int code = 0;
};
using RunEvent = std::variant<ExitRequestedEvent, ExitEvent>;
using RunEventHandler = std::function<void(App& app, RunEvent& event)>;

// ---- registrations ----

// A request to a custom URI scheme (for `ornel`: a page of the program's own).
struct SchemeRequest {
  std::string url;  // "ornel://localhost/avvio?x=1"
  std::string method;
  std::string path;                            // "/avvio"
  std::optional<std::string> query;            // without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::optional<std::string> label;            // the requesting window, when known
};
struct SchemeResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::map<std::string, std::string> headers;
};
// Runs on the main thread; every request gets the response it returns.
using SchemeHandler = std::function<SchemeResponse(App& app, const SchemeRequest& request)>;

// Runs once on the main thread, on the first turn of the event loop. An error ends the
// program with "Failed to setup app: " and the error.
using SetupStep = std::function<std::expected<void, std::string>(App& app)>;

// A second start of the program handed its arguments (program path first) and its working
// folder to this one. Runs on the main thread.
using SecondInstanceHandler =
    std::function<void(App& app, std::vector<std::string> args, std::string cwd)>;

// A click on a menu item of a window's bar (application-wide listener).
using MenuListener = std::function<void(App& app, std::string_view label, std::string_view id)>;

struct AppIdentity {
  std::string identifier = "com.ornel.desktop";  // names the single-instance socket
  std::string product_name = "Ornel PDF";
};

// Everything a builder collected; the backend runs it.
struct AppSpec {
  AppIdentity identity;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  CommandHandler handler;
  AccessCheck access_check;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  SetupStep setup;
  std::optional<SecondInstanceHandler> single_instance;
  bool plugins_shell = false;
  bool plugins_dialog = false;
  bool plugins_fs = false;
};

// ---- tray ----

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::string icon_name = "application-pdf";  // an icon of the theme
  std::vector<MenuEntry> menu;
  std::function<void(App& app, std::string_view id)> on_menu;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_menu(std::vector<MenuEntry> menu) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_tooltip(std::string_view tooltip) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_visible(bool visible) = 0;
  virtual bool visible() const = 0;
};
using TrayPtr = std::shared_ptr<Tray>;

// ---- the application handle ----

inline constexpr std::chrono::milliseconds kMainThreadLimit{5000};

class App {
 public:
  virtual ~App() = default;

  // Managed states by type.
  StateRegistry& states() const { return *m_spec.states; }
  template <class T>
  T* state() const {
    return m_spec.states->find<T>();
  }
  template <class T>
  std::shared_ptr<T> shared_state() const {
    return m_spec.states->shared<T>();
  }
  const AppIdentity& identity() const { return m_spec.identity; }
  const AppSpec& spec() const { return m_spec; }

  // The shared asynchronous runtime (asynchronous commands, tasks).
  Runtime& runtime() const { return *m_runtime; }

  // Threads.
  virtual bool on_main_thread() const = 0;
  // Queues `work` for the main thread; callable from any thread. False once the loop ended
  // (the work is then dropped unrun).
  virtual bool post_to_main(std::function<void()> work) = 0;
  // Runs `f` on the main thread and waits for its result, at most `limit`; on the main
  // thread itself it runs at once.
  template <class F>
  [[nodiscard]] auto call_on_main(F f, std::chrono::milliseconds limit = kMainThreadLimit)
      -> std::expected<std::invoke_result_t<F>, std::string>;
  // Runs `work` at once on the main thread, else queues it there. False when it was dropped
  // unrun (the loop ended).
  bool run_on_main(std::function<void()> work) {
    if (on_main_thread()) {
      work();
      return true;
    }
    return post_to_main(std::move(work));
  }

  // Windows (main thread).
  [[nodiscard]] virtual std::expected<WindowPtr, std::string> create_window(
      WindowOptions options) = 0;
  virtual WindowPtr window(std::string_view label) const = 0;
  // Live windows, in the order they were created.
  virtual std::vector<WindowPtr> windows() const = 0;
  virtual std::vector<Monitor> monitors() const = 0;

  // Application-wide listener for menu-bar clicks (main thread).
  virtual void set_menu_listener(MenuListener listener) = 0;

  // Dialogs: callable from any thread; the answer comes on the main thread.
  virtual void show_message(MessageDialog dialog, MessageDone done = {}) = 0;
  virtual void pick_files(FileDialog dialog, PathsDone done) = 0;
  virtual void pick_save_path(FileDialog dialog, PathDone done) = 0;
  virtual void pick_folder(FileDialog dialog, PathDone done) = 0;

  // Tray icons (main thread).
  [[nodiscard]] virtual std::expected<TrayPtr, std::string> create_tray(TrayOptions options) = 0;
  virtual TrayPtr tray_by_id(std::string_view id) const = 0;
  virtual void remove_tray(std::string_view id) = 0;

  // Opens a URL or a file with the system's default handler (an argument vector, never a
  // command line). The error text begins "impossibile aprire ".
  [[nodiscard]] virtual std::expected<void, std::string> open_with_default(
      std::string_view target) = 0;
  // Shows the file selected in the file manager.
  [[nodiscard]] virtual std::expected<void, std::string> reveal_in_folder(
      const std::filesystem::path& path) = 0;

  // Clears the website data of the webviews' shared profile (cache, storage, cookies,
  // service workers). Main thread; `done` is called on the main thread when it ends.
  using ClearDone = std::function<void(std::expected<void, std::string>)>;
  virtual void clear_website_data(ClearDone done) = 0;

  // Whether the path is one that a save dialog opened by the page of window `label`
  // answered (the last few answers of each window are kept). Any thread.
  bool chosen_in_save_dialog(std::string_view label, const std::filesystem::path& path) const;

  // Asks the loop to exit with this code (an exit request that the run-event callback sees,
  // with the code). Callable from any thread.
  virtual void exit(int code) = 0;

  // Feeds one IPC call through the access check, the host's own commands and the command
  // handler; the reply goes to `responder`. The backends call it for every call a page
  // makes; exposed for the few places that invoke a command on a page's behalf.
  void dispatch(Invocation call, Responder responder);

 protected:
  App(AppSpec spec, Runtime& runtime) : m_spec(std::move(spec)), m_runtime(&runtime) {}
  AppSpec m_spec;

 private:
  void serve_plugin_command(Invocation& call, Responder& responder);
  void remember_save_choice(const std::string& label, const std::filesystem::path& path);

  struct SaveChoices {
    mutable std::mutex mutex;
    std::map<std::string, std::vector<std::filesystem::path>, std::less<>> by_window;
  };
  Runtime* m_runtime;
  std::shared_ptr<SaveChoices> m_save_choices = std::make_shared<SaveChoices>();
};

// ---- the builder ----

// A built application, ready to run its event loop.
class BuiltApp {
 public:
  virtual ~BuiltApp() = default;
  virtual App& app() = 0;
  // Runs the event loop until an exit is let through; the exit code.
  virtual int run(RunEventHandler on_run_event) = 0;
};

// Backends: gtk for the program, a fake in the tests.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::expected<std::unique_ptr<BuiltApp>, std::string> build(AppSpec spec) = 0;
};

class AppBuilder {
 public:
  AppBuilder() = default;

  AppBuilder& identity(AppIdentity identity);
  // The managed states registered so far (to register a prepared set of them).
  StateRegistry& states() { return *m_spec.states; }
  // Registers a managed state under its type; a second one of the same type is ignored.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    m_spec.states->manage<T>(std::move(state));
    return *this;
  }
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& access_check(AccessCheck check);
  AppBuilder& uri_scheme(std::string scheme, SchemeHandler handler);
  AppBuilder& setup(SetupStep step);
  // Keeps one instance per user: a second start hands its arguments to `handler` of the
  // running instance and ends with exit code 0.
  AppBuilder& single_instance(SecondInstanceHandler handler);
  // The host's own page commands: shell (opening links), dialogs, file system.
  AppBuilder& shell_plugin();
  AppBuilder& dialog_plugin();
  AppBuilder& fs_plugin();

  const AppSpec& spec() const { return m_spec; }
  // Hands over what was collected (the builder is then empty).
  AppSpec release() { return std::exchange(m_spec, AppSpec{}); }

  std::expected<std::unique_ptr<BuiltApp>, std::string> build(Backend& backend);

 private:
  AppSpec m_spec;
};

// ---- template bodies ----

template <class F>
auto App::call_on_main(F f, std::chrono::milliseconds limit)
    -> std::expected<std::invoke_result_t<F>, std::string> {
  using R = std::invoke_result_t<F>;
  using Out = std::expected<R, std::string>;
  if (on_main_thread()) {
    if constexpr (std::is_void_v<R>) {
      f();
      return Out();
    } else {
      return Out(f());
    }
  }
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> value;
    bool dropped = false;
  };
  auto slot = std::make_shared<Slot>();
  // Marks the request dropped when the work is destroyed unrun (the loop ended).
  struct Guard {
    explicit Guard(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    std::shared_ptr<Slot> slot;
    bool ran = false;
    ~Guard() {
      if (ran || !slot) return;
      std::lock_guard lock(slot->mutex);
      slot->dropped = true;
      slot->ready.notify_all();
    }
  };
  auto guard = std::make_shared<Guard>(slot);
  const bool posted = post_to_main([guard, f = std::move(f)]() mutable {
    auto& s = *guard->slot;
    if constexpr (std::is_void_v<R>) {
      f();
      std::lock_guard lock(s.mutex);
      s.value.emplace();
    } else {
      auto result = f();
      std::lock_guard lock(s.mutex);
      s.value.emplace(std::move(result));
    }
    guard->ran = true;
    s.ready.notify_all();
  });
  guard.reset();
  if (!posted) return std::unexpected(std::string("main thread not running"));
  std::unique_lock lock(slot->mutex);
  if (!slot->ready.wait_for(lock, limit,
                            [&] { return slot->value.has_value() || slot->dropped; })) {
    return std::unexpected(std::string("main thread did not answer in time"));
  }
  if (!slot->value) return std::unexpected(std::string("main thread not running"));
  if constexpr (std::is_void_v<R>) {
    return Out();
  } else {
    return Out(std::move(*slot->value));
  }
}

}  // namespace ornel::host
