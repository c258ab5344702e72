/*
 * Implements a display-free host for tests. FakeHost owns FakeWindow and FakeTray objects in
 * shared-pointer lists and records what the program does with them. Work posted through
 * post_to_main runs on the constructing thread only when a test calls run_pending or run_until.
 * Window operations pass through check, which fails on a foreign thread, a destroyed window or a
 * failure text set by the test. Dialog requests are posted, then queued until answer_message,
 * answer_paths or answer_path pops the oldest one. Exit goes through exit_requested, which plays
 * the run events and sets the exit code that also stops further posting.
 */
#include "support/fake_host.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace ornel::testing {

using namespace ornel::host;

// ---- FakeWindow ----

FakeWindow::FakeWindow(FakeHost& host, WindowOptions options)
    : m_host(&host), m_options(std::move(options)) {
  // m_options stays whole for options(), while setters and getters work on these copies, so
  // options() keeps showing how the window was built.
  m_handlers = m_options.handlers;
  m_url = m_options.url;
  m_title = m_options.title;
  m_menu = m_options.menu;
  m_visible = m_options.visible;
  // Position and inner size are optional; without them the default-constructed values stay. The
  // inner size is narrowed to unsigned 32-bit fields.
  if (m_options.position) m_position = *m_options.position;
  if (m_options.inner_size) {
    m_inner = {static_cast<std::uint32_t>(m_options.inner_size->width),
               static_cast<std::uint32_t>(m_options.inner_size->height)};
  }
}

// The source_location default is taken at the caller, so the test failure names the public
// operation (navigate, alive, ...) rather than this helper. ADD_FAILURE does not abort, so false
// lets the caller bail out.
bool FakeWindow::main_thread(std::source_location where) const {
  if (m_host->on_main_thread()) return true;
  ADD_FAILURE() << "window " << m_options.label << ": " << where.function_name()
                << " called off the main thread";
  return false;
}

// The order matters: the thread is checked first, so a foreign-thread call never reads window
// state, then destruction, then the test's injected text. An empty m_failure means no injected
// failure.
std::expected<void, std::string> FakeWindow::check(std::source_location where) const {
  if (!main_thread(where)) return std::unexpected(std::string(kNotMainThread));
  if (!m_alive) return std::unexpected(std::string(kWindowGone));
  if (!m_failure.empty()) return std::unexpected(m_failure);
  return {};
}

// Handlers run on a copy of the list, so a handler that adds another during dispatch does not
// disturb the loop. The returned event carries what the handlers did to it, which user_close
// relies on for prevent.
WindowEvent FakeWindow::fire(WindowEvent event) {
  auto handlers = m_handlers;
  for (auto& handler : handlers) handler(*this, event);
  return event;
}

// Returns false for a destroyed window or when a handler prevented the close request; otherwise
// destroys the window, which fires DestroyedEvent and tells the host.
bool FakeWindow::user_close() {
  if (!m_alive) return false;
  auto event = fire(CloseRequestedEvent{});
  if (std::get<CloseRequestedEvent>(event).prevent) return false;
  (void)destroy();
  return true;
}

void FakeWindow::add_event_handler(WindowEventHandler handler) {
  // Off the main thread the handler is dropped after the test failure is recorded.
  if (!main_thread()) return;
  m_handlers.push_back(std::move(handler));
}

std::expected<void, std::string> FakeWindow::navigate(std::string_view url) {
  if (auto ok = check(); !ok) return ok;
  // Only navigations after creation are logged, since the constructor sets m_url without logging
  // it.
  m_url = std::string(url);
  m_navigations.push_back(m_url);
  return {};
}

// Only validates: a reload changes no recorded state.
std::expected<void, std::string> FakeWindow::reload() { return check(); }

std::expected<void, std::string> FakeWindow::eval_script(std::string_view script) {
  if (auto ok = check(); !ok) return ok;
  // The script is stored before the page callback runs, so a callback reading scripts() already
  // sees it.
  m_scripts.emplace_back(script);
  if (m_page) m_page(m_scripts.back());
  return {};
}

std::expected<void, std::string> FakeWindow::editing_command(std::string_view command) {
  if (auto ok = check(); !ok) return ok;
  m_editing.emplace_back(command);
  return {};
}

std::expected<void, std::string> FakeWindow::set_title(std::string_view title) {
  if (auto ok = check(); !ok) return ok;
  m_title = std::string(title);
  return {};
}

std::expected<PhysicalPosition, std::string> FakeWindow::outer_position() const {
  // The getters turn the void failure into the typed error with the same text.
  if (auto ok = check(); !ok) return std::unexpected(ok.error());
  return m_position;
}

std::expected<PhysicalSize, std::string> FakeWindow::outer_size() const {
  if (auto ok = check(); !ok) return std::unexpected(ok.error());
  return m_inner;
}

std::expected<PhysicalSize, std::string> FakeWindow::inner_size() const {
  if (auto ok = check(); !ok) return std::unexpected(ok.error());
  return m_inner;
}

std::expected<double, std::string> FakeWindow::scale_factor() const {
  if (auto ok = check(); !ok) return std::unexpected(ok.error());
  return m_scale;
}

std::expected<void, std::string> FakeWindow::set_outer_position(PhysicalPosition position) {
  if (auto ok = check(); !ok) return ok;
  m_position = position;
  return {};
}

std::expected<void, std::string> FakeWindow::set_inner_size(PhysicalSize size) {
  if (auto ok = check(); !ok) return ok;
  m_inner = size;
  return {};
}

// Generates the parameterless state setters, each validating with check and then applying its one
// statement. For example, hide() clears m_visible unless the window is gone, off-thread or set to
// fail.
#define FAKE_FLAG_OP(name, stmt)                        \
  std::expected<void, std::string> FakeWindow::name() { \
    if (auto ok = check(); !ok) return ok;              \
    stmt;                                               \
    return {};                                          \
  }
FAKE_FLAG_OP(show, m_visible = true)
FAKE_FLAG_OP(hide, m_visible = false)
FAKE_FLAG_OP(focus, m_focused = true)
FAKE_FLAG_OP(maximize, m_maximized = true)
FAKE_FLAG_OP(unmaximize, m_maximized = false)
FAKE_FLAG_OP(minimize, m_minimized = true)
FAKE_FLAG_OP(unminimize, m_minimized = false)
#undef FAKE_FLAG_OP

std::expected<void, std::string> FakeWindow::set_enabled(bool enabled) {
  if (auto ok = check(); !ok) return ok;
  m_enabled = enabled;
  return {};
}

std::expected<void, std::string> FakeWindow::request_close() {
  if (auto ok = check(); !ok) return ok;
  // Counted before the close is played, so close_requests() grows even when a handler prevents the
  // close. A prevented close still returns success.
  ++m_close_requests;
  user_close();
  return {};
}

std::expected<void, std::string> FakeWindow::destroy() {
  // m_failure is not consulted, so a window set to fail operations can still be destroyed.
  // DestroyedEvent fires while the window still counts as alive; the host is told last and may
  // erase the window from its list.
  if (!main_thread()) return std::unexpected(std::string(kNotMainThread));
  if (!m_alive) return std::unexpected(std::string(kWindowGone));
  fire(DestroyedEvent{});
  m_alive = false;
  m_host->window_destroyed(m_options.label);
  return {};
}

std::expected<void, std::string> FakeWindow::set_menu(std::optional<MenuBarModel> menu) {
  if (auto ok = check(); !ok) return ok;
  m_menu = std::move(menu);
  return {};
}

std::expected<void, std::string> FakeWindow::set_menu_item_enabled(std::string_view id,
                                                                   bool enabled) {
  if (auto ok = check(); !ok) return ok;
  // A window without a menu and an unknown id give the same error. The entry is changed through
  // the returned pointer, so menu() then shows the new flag.
  MenuEntry* entry = m_menu ? find_menu_entry(m_menu->menus, id) : nullptr;
  if (entry == nullptr) return std::unexpected("menu item " + std::string(id) + " not found");
  entry->enabled = enabled;
  return {};
}

std::expected<void, std::string> FakeWindow::set_menu_item_checked(std::string_view id,
                                                                   bool checked) {
  if (auto ok = check(); !ok) return ok;
  MenuEntry* entry = m_menu ? find_menu_entry(m_menu->menus, id) : nullptr;
  if (entry == nullptr) return std::unexpected("menu item " + std::string(id) + " not found");
  entry->checked = checked;
  return {};
}

// ---- FakeTray ----

std::expected<void, std::string> FakeTray::set_menu(std::vector<MenuEntry> menu) {
  // Tray setters do no thread or failure checks; menu and tooltip land in options(), where tests
  // read them.
  m_options.menu = std::move(menu);
  return {};
}
std::expected<void, std::string> FakeTray::set_tooltip(std::string_view tooltip) {
  m_options.tooltip = std::string(tooltip);
  return {};
}
std::expected<void, std::string> FakeTray::set_visible(bool visible) {
  m_visible = visible;
  return {};
}

// ---- FakeHost ----

FakeHost::FakeHost(AppSpec spec, Runtime& runtime)
    : App(std::move(spec), runtime), m_main(std::this_thread::get_id()) {}

// Delegates, so both constructors record the constructing thread as the main thread.
FakeHost::FakeHost(AppBuilder builder, Runtime& runtime) : FakeHost(builder.release(), runtime) {}

FakeHost::~FakeHost() {
  // Work posted by tasks still running must not reach a host that is gone.
  std::lock_guard lock(m_mutex);
  // value_or keeps an earlier exit code; any code makes post_to_main refuse from here on, and
  // clearing drops work already queued.
  m_exit_code = m_exit_code.value_or(0);
  m_queue.clear();
}

std::expected<void, std::string> FakeHost::start(RunEventHandler on_run_event) {
  // The handler is stored before setup, so it is in place for anything setup triggers. A failing
  // setup keeps it and returns the prefixed error.
  m_on_run_event = std::move(on_run_event);
  if (m_spec.setup) {
    auto ok = m_spec.setup(*this);
    if (!ok) return std::unexpected("Failed to setup app: " + ok.error());
  }
  return {};
}

bool FakeHost::on_main_thread() const { return std::this_thread::get_id() == m_main; }

bool FakeHost::post_to_main(std::function<void()> work) {
  std::lock_guard lock(m_mutex);
  // Refuses once an exit code is set by exit_requested or the destructor. The notify wakes a
  // run_until on the main thread without waiting out its slice.
  if (m_exit_code) return false;
  m_queue.push_back(std::move(work));
  m_posted.notify_all();
  return true;
}

// Takes one item at a time under the lock and runs it unlocked, so work may post more work without
// deadlock; this loop runs that too. Returns only when it finds the queue empty.
void FakeHost::run_pending() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(m_mutex);
      if (m_queue.empty()) return;
      work = std::move(m_queue.front());
      m_queue.pop_front();
    }
    work();
  }
}

// done is checked after each drain and before any wait, so a condition already true returns at
// once even with a zero timeout. Each wait lasts up to 5 ms or until the deadline and ends early
// when work is posted. For example, a 12 ms timeout waits about 5, 5 and 2 ms.
bool FakeHost::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    run_pending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Short slices: `done` may turn true through another thread without posting.
    std::unique_lock lock(m_mutex);
    m_posted.wait_until(
        lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
        [&] { return !m_queue.empty(); });
  }
}

IpcResult FakeHost::invoke(std::string label, std::string command, IpcBody body,
                           std::map<std::string, std::string> headers,
                           std::optional<std::string> url) {
  Invocation call;
  call.label = std::move(label);
  // The address comes from url when given, otherwise from the live window of that label, otherwise
  // it stays empty.
  if (url) {
    call.url = std::move(*url);
  } else if (FakeWindow* w = fake_window(call.label)) {
    call.url = w->url();
  }
  // Copied, not moved: the responder below is also built from command.
  call.command = command;
  call.body = std::move(body);
  call.headers = std::move(headers);
  struct Box {
    std::mutex mutex;
    std::optional<IpcResult> result;
  };
  // The box is shared with the responder, so a reply arriving after this call gave up on timeout
  // still writes into live memory. Its mutex covers replies stored from other threads.
  auto box = std::make_shared<Box>();
  Responder responder(command, [this, box](IpcResult result) {
    // Replies from other threads land on the main thread, as the real transport does.
    auto deliver = [box, result = std::move(result)]() mutable {
      std::lock_guard lock(box->mutex);
      box->result = std::move(result);
    };
    // When run_on_main does not take the work, the result is stored at once on the replying thread
    // instead.
    if (!run_on_main(deliver)) deliver();
  });
  dispatch(std::move(call), std::move(responder));
  // Uses run_until's default limit; a posted delivery becomes visible once run_pending runs it.
  const bool answered = run_until([&] {
    std::lock_guard lock(box->mutex);
    return box->result.has_value();
  });
  if (!answered) return std::unexpected(std::string("no reply within the time limit"));
  std::lock_guard lock(box->mutex);
  return std::move(*box->result);
}

// Only live windows match, so a destroyed window's label can be reused. The pointer is borrowed
// from m_windows, and calling this off the main thread fails the test through alive().
FakeWindow* FakeHost::fake_window(std::string_view label) const {
  for (const auto& w : m_windows) {
    if (w->label() == label && w->alive()) return w.get();
  }
  return nullptr;
}

std::expected<WindowPtr, std::string> FakeHost::create_window(WindowOptions options) {
  // The checks run in this order, so an injected failure text wins over a duplicate label or a
  // missing owner.
  if (!on_main_thread()) {
    ADD_FAILURE() << "window " << options.label << " created off the main thread";
    return std::unexpected(std::string("windows are made on the main thread"));
  }
  if (!m_create_failure.empty()) return std::unexpected(m_create_failure);
  if (fake_window(options.label) != nullptr) {
    return std::unexpected("a window with the label `" + options.label + "` already exists");
  }
  if (options.owner && fake_window(*options.owner) == nullptr) {
    return std::unexpected("the owner window `" + *options.owner + "` has no native window");
  }
  auto window = std::make_shared<FakeWindow>(*this, std::move(options));
  m_windows.push_back(window);
  // The label stays in m_created after the window is destroyed, giving the full creation history.
  m_created.push_back(window->label());
  return window;
}

WindowPtr FakeHost::window(std::string_view label) const {
  for (const auto& w : m_windows) {
    // Unlike fake_window this shares ownership, so the caller's object outlives its removal from
    // the host.
    if (w->label() == label && w->alive()) return w;
  }
  return nullptr;
}

std::vector<WindowPtr> FakeHost::windows() const {
  std::vector<WindowPtr> out;
  for (const auto& w : m_windows) {
    if (w->alive()) out.push_back(w);
  }
  return out;
}

void FakeHost::window_destroyed(const std::string& destroyed) {
  // A copy: the reference names the label of a window this very erase may free.
  const std::string label = destroyed;
  // Only dead windows with that label go, so a live window reusing the label stays. When the last
  // one goes, an exit request without a code is played, which handlers may prevent.
  std::erase_if(m_windows, [&](const auto& w) { return w->label() == label && !w->alive(); });
  if (m_windows.empty()) exit_requested(std::nullopt);
}

void FakeHost::clear_website_data(ClearDone done) {
  ++m_website_data_clears;
  // The failure text is taken now, so a later fail_clear_website_data does not change an answer
  // already queued. done always runs later through posted work, and not at all if posting is
  // refused after exit.
  std::string failure = m_clear_failure;
  post_to_main([done = std::move(done), failure = std::move(failure)] {
    if (failure.empty()) {
      done({});
    } else {
      done(std::unexpected(failure));
    }
  });
}

void FakeHost::show_message(MessageDialog dialog, MessageDone done) {
  // Recording happens in posted work, so dialogs() stays empty until the main thread runs pending
  // work. The dialog goes to m_dialogs (waiting) and m_shown (history); the pending entry keeps
  // the callback.
  post_to_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    PendingDialog pending;
    pending.dialog.kind = FakeDialog::Kind::Message;
    pending.dialog.message = std::move(dialog);
    pending.message_done = std::move(done);
    m_dialogs.push_back(pending.dialog);
    m_shown.push_back(pending.dialog);
    m_pending_dialogs.push_back(std::move(pending));
  });
}

void FakeHost::pick_files(FileDialog dialog, PathsDone done) {
  post_to_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    PendingDialog pending;
    pending.dialog.kind = FakeDialog::Kind::OpenFiles;
    pending.dialog.file = std::move(dialog);
    pending.paths_done = std::move(done);
    m_dialogs.push_back(pending.dialog);
    m_shown.push_back(pending.dialog);
    m_pending_dialogs.push_back(std::move(pending));
  });
}

void FakeHost::pick_save_path(FileDialog dialog, PathDone done) {
  // Save and folder pickers share path_done, which answer_paths reduces to a single path.
  post_to_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    PendingDialog pending;
    pending.dialog.kind = FakeDialog::Kind::SavePath;
    pending.dialog.file = std::move(dialog);
    pending.path_done = std::move(done);
    m_dialogs.push_back(pending.dialog);
    m_shown.push_back(pending.dialog);
    m_pending_dialogs.push_back(std::move(pending));
  });
}

void FakeHost::pick_folder(FileDialog dialog, PathDone done) {
  post_to_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    PendingDialog pending;
    pending.dialog.kind = FakeDialog::Kind::Folder;
    pending.dialog.file = std::move(dialog);
    pending.path_done = std::move(done);
    m_dialogs.push_back(pending.dialog);
    m_shown.push_back(pending.dialog);
    m_pending_dialogs.push_back(std::move(pending));
  });
}

void FakeHost::answer_message(bool confirmed) {
  // Drains posted work first, so a dialog requested just before is queued. The oldest dialog is
  // answered whatever its kind; both deques are popped together to stay in step, and a file dialog
  // here is removed unanswered.
  run_pending();
  if (m_pending_dialogs.empty()) return;
  auto pending = std::move(m_pending_dialogs.front());
  m_pending_dialogs.pop_front();
  m_dialogs.pop_front();
  if (pending.message_done) pending.message_done(confirmed);
}

// A single-path dialog gets the first path, or none when paths is absent or empty; for example {a,
// b} answers a save picker with a.
void FakeHost::answer_paths(std::optional<std::vector<std::filesystem::path>> paths) {
  run_pending();
  if (m_pending_dialogs.empty()) return;
  auto pending = std::move(m_pending_dialogs.front());
  m_pending_dialogs.pop_front();
  m_dialogs.pop_front();
  if (pending.paths_done) {
    pending.paths_done(std::move(paths));
  } else if (pending.path_done) {
    std::optional<std::filesystem::path> one;
    if (paths && !paths->empty()) one = paths->front();
    pending.path_done(std::move(one));
  }
}

// An absent path passes through as no list, so answer_path(std::nullopt) cancels a picker.
void FakeHost::answer_path(std::optional<std::filesystem::path> path) {
  std::optional<std::vector<std::filesystem::path>> paths;
  if (path) paths = std::vector<std::filesystem::path>{*path};
  answer_paths(std::move(paths));
}

void FakeHost::click_menu(std::string_view label, std::string_view id) {
  // Nothing happens until set_menu_listener has given a listener.
  if (m_menu_listener) m_menu_listener(*this, label, id);
}

void FakeHost::click_tray(std::string_view tray_id, std::string_view id) {
  FakeTray* tray = fake_tray(tray_id);
  // A click on an unknown tray, or on one without on_menu, is ignored.
  if (tray != nullptr && tray->options().on_menu) tray->options().on_menu(*this, id);
}

FakeTray* FakeHost::fake_tray(std::string_view id) const {
  for (const auto& t : m_trays) {
    if (t->id() == id) return t.get();
  }
  return nullptr;
}

std::expected<TrayPtr, std::string> FakeHost::create_tray(TrayOptions options) {
  // Ids are unique among current trays; remove_tray frees an id for reuse.
  if (fake_tray(options.id) != nullptr) return std::unexpected("tray " + options.id + " exists");
  auto tray = std::make_shared<FakeTray>(std::move(options));
  m_trays.push_back(tray);
  return tray;
}

TrayPtr FakeHost::tray_by_id(std::string_view id) const {
  for (const auto& t : m_trays) {
    if (t->id() == id) return t;
  }
  return nullptr;
}

void FakeHost::remove_tray(std::string_view id) {
  std::erase_if(m_trays, [&](const auto& t) { return t->id() == id; });
}

std::expected<void, std::string> FakeHost::open_with_default(std::string_view target) {
  // One failure text governs both opening and revealing; on failure nothing is recorded.
  if (!m_open_failure.empty()) return std::unexpected(m_open_failure);
  m_opened.emplace_back(target);
  return {};
}

std::expected<void, std::string> FakeHost::reveal_in_folder(const std::filesystem::path& path) {
  if (!m_open_failure.empty()) return std::unexpected(m_open_failure);
  m_revealed.push_back(path);
  return {};
}

void FakeHost::second_instance(std::vector<std::string> args, std::string cwd) {
  // Does nothing when the spec has no single-instance handler.
  if (m_spec.single_instance) (*m_spec.single_instance)(*this, std::move(args), std::move(cwd));
}

// Hands the request to run_on_main and ignores whether it was taken.
void FakeHost::exit(int code) {
  (void)run_on_main([this, code] { exit_requested(code); });
}

// Runs once: after an exit code is set, later requests return without being counted. If no handler
// sets prevented, ExitEvent follows with the code (0 when none was given, as when the last window
// closes). The code is then set under the lock, which stops posting and ends FakeBuiltApp::run's
// wait.
void FakeHost::exit_requested(std::optional<int> code) {
  if (m_exit_code) return;
  ++m_exit_requests;
  RunEvent event = ExitRequestedEvent{code};
  if (m_on_run_event) m_on_run_event(*this, event);
  if (std::get<ExitRequestedEvent>(event).prevented) return;
  RunEvent last = ExitEvent{code.value_or(0)};
  if (m_on_run_event) m_on_run_event(*this, last);
  std::lock_guard lock(m_mutex);
  m_exit_code = code.value_or(0);
}

// ---- FakeBackend ----

namespace {

class FakeBuiltApp : public BuiltApp {
 public:
  explicit FakeBuiltApp(AppSpec spec) : m_host(std::move(spec)) {}
  App& app() override { return m_host; }
  // Returns 1 when setup fails. Otherwise it pumps for up to 60 s until exit and returns the exit
  // code, or 0 if none was set.
  int run(RunEventHandler on_run_event) override {
    if (auto ok = m_host.start(std::move(on_run_event)); !ok) return 1;
    m_host.run_until([&] { return m_host.exited(); }, std::chrono::milliseconds(60000));
    return m_host.exit_code().value_or(0);
  }

 private:
  FakeHost m_host;
};

}  // namespace

std::expected<std::unique_ptr<BuiltApp>, std::string> FakeBackend::build(AppSpec spec) {
  // A build_failure set by the test wins; otherwise a fresh host is built on the default runtime.
  if (build_failure) return std::unexpected(*build_failure);
  return std::make_unique<FakeBuiltApp>(std::move(spec));
}

}  // namespace ornel::testing
