/*
 * Keeps one process-wide connectivity answer in a locked slot: empty until a check decides, then
 * online or offline with its source. A check runs on a detached thread, and an atomic flag lets
 * only one check decide at a time. The check stores its answer through apply_connectivity. On a
 * change, that function sends a script to every editor page and, when going online, moves windows
 * off the unreachable page back to the editor. start_connectivity_watch adds the system's network
 * notices and a loop that checks again while the answer is offline.
 */
#include "shell/connectivity.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/locked.h"
#include "core/log.h"
#include "core/url.h"
#include "platform/thread_start.h"
#include "shell/editor_address.h"
#include "shell/editor_window.h"
#include "shell/reachability.h"
#include "shell/window_start.h"

namespace ornel {
namespace {

// Stack size for the check threads and the watch thread: 512 KiB each.
constexpr std::size_t kCheckStack = 512 * 1024;
// The watch loop's default sleep, and the largest value the development override accepts.
constexpr int kWatchSeconds = 30;

// Built on first use; an empty optional means no check has decided yet.
Locked<std::optional<ConnectivityState>>& slot() {
  static Locked<std::optional<ConnectivityState>> value;
  return value;
}

// True from the moment a check is admitted until that check has its answer.
std::atomic<bool>& check_running() {
  static std::atomic<bool> flag{false};
  return flag;
}

// For example "5" gives 5 s, while "0", "45" or a non-number (atoi gives 0) fall back to 30 s.
std::chrono::seconds watch_period() {
#if defined(ORNEL_DEV_OVERRIDES)
  // Development builds may shorten the period (1 to 30 s) for the end-to-end tests.
  if (const char* text = std::getenv("ORNEL_DEV_CONNECTIVITY_WATCH_SECONDS")) {
    const int value = std::atoi(text);
    if (value >= 1 && value <= kWatchSeconds) return std::chrono::seconds(value);
  }
#endif
  return std::chrono::seconds(kWatchSeconds);
}

// If ORNEL_OFFLINE_TEST is present in the environment at all, the answer is offline (System),
// without reading the network level or probing.
ConnectivityState determine_now() {
  if (std::getenv("ORNEL_OFFLINE_TEST") != nullptr) return {false, ConnectivitySource::System};
  // The probe is wrapped so that determine_connectivity runs it only on full access.
  return determine_connectivity(platform::network_level(), [] { return probe_reachability(); });
}

void push_to_pages(host::App& app, const ConnectivityState& state) {
  const std::string script =
      "window.__ornelConnectivity && window.__ornelConnectivity(" + connectivity_json(state) + ");";
  for (const EditorWindowInfo& info : list_editor_windows(app)) {
    (void)app.post_to_main([&app, label = info.label, script] {
      if (host::WindowPtr window = app.window(label)) (void)window->eval_script(script);
    });
  }
}

// The windows that show the unreachable page go to the editor.
void bring_back_to_editor(host::App& app) {
  // If either address does not parse, no window is moved.
  const auto offline = parse_url(offline_page_url());
  const std::string editor = editor_url();
  if (!offline || !parse_url(editor)) return;
  for (const EditorWindowInfo& info : list_editor_windows(app)) {
    // call_on_main blocks until the main thread answers, which is why apply_connectivity must not
    // run there.
    auto read = app.call_on_main([&app, label = info.label]() -> std::optional<std::string> {
      host::WindowPtr window = app.window(label);
      if (!window) return std::nullopt;
      return window->url();
    });
    // Skips a window whose read failed, that no longer exists, or that reports no address.
    if (!read || !*read) continue;
    const auto shown = parse_url(**read);
    // Only host and path are compared, so the unreachable page with any query or fragment still
    // matches.
    if (!shown || shown->host != offline->host || shown->path != offline->path) continue;
    navigate_on_main(app, info.label, editor);
  }
}

void connectivity_monitor(host::App& app) {
  const ConnectivityState state = determine_now();
  // The flag is cleared before applying, so a new check may already start while this one updates
  // the pages.
  check_running().store(false);
  apply_connectivity(app, state);
}

}  // namespace

std::optional<ConnectivityState> connectivity_snapshot() {
  // A falsy guard (unusable lock) is reported as pending.
  auto guard = slot().lock();
  if (!guard) return std::nullopt;
  return **guard;
}

OrderedJson connectivity_object(const ConnectivityState& state) {
  OrderedJson object;
  object["online"] = state.online;
  object["source"] = state.source == ConnectivitySource::Probe ? "probe" : "system";
  return object;
}

std::string connectivity_json(const ConnectivityState& state) {
  return dump_compact(connectivity_object(state));
}

// Example: Full with a probe returning false gives {false, Probe}; any other level gives {false,
// System} and the probe is not called.
ConnectivityState determine_connectivity(const std::optional<platform::NetworkLevel>& level,
                                         const std::function<bool()>& probe) {
  if (!level) return {false, ConnectivitySource::System};
  if (*level != platform::NetworkLevel::Full) return {false, ConnectivitySource::System};
  return {probe(), ConnectivitySource::Probe};
}

void spawn_connectivity_check(host::App& app) {
  // exchange returns the previous value: true means a check is already deciding, so this request
  // is dropped.
  if (check_running().exchange(true)) return;
  // app is captured by reference and must outlive the thread.
  if (!platform::start_detached_thread([&app] { connectivity_monitor(app); }, kCheckStack)) {
    // A check that never ran must not keep every later check out.
    check_running().store(false);
    log_fmt("rete: impossibile avviare il controllo della connessione");
  }
}

void apply_connectivity(host::App& app, const ConnectivityState& state) {
  // Stays true when the lock is unusable, so the pages are still told. A first answer (before
  // empty) also counts as a change. A change of source alone does not.
  bool changed = true;
  if (auto guard = slot().lock()) {
    const std::optional<ConnectivityState> before = **guard;
    **guard = state;
    changed = !before || before->online != state.online;
  }
  if (!changed) return;
  push_to_pages(app, state);
  // Runs only on a transition into online, or on a first answer that is online.
  if (state.online) bring_back_to_editor(app);
}

void start_connectivity_watch(host::App& app) {
  // A notice calls spawn_connectivity_check, so a burst of notices yields one running check.
  // Failing to register is only logged.
  auto notices = platform::watch_network_changes([&app] { spawn_connectivity_check(app); });
  if (!notices) log_fmt("rete: avvisi del sistema non disponibili ({})", notices.error());
  const auto period = watch_period();
  const bool started = platform::start_detached_thread(
      [&app, period] {
        for (;;) {
          std::this_thread::sleep_for(period);
          const auto state = connectivity_snapshot();
          // Re-checks only while offline; a pending slot triggers nothing, so the first check
          // comes from setup_desktop.
          if (state && !state->online) spawn_connectivity_check(app);
        }
      },
      kCheckStack);
  // Losing this loop aborts the process, whereas a check thread that fails to start is only
  // logged.
  if (!started) {
    log_fmt("impossibile avviare il thread di controllo della rete");
    std::abort();
  }
}

// After this, the next apply_connectivity counts as a change again.
void reset_connectivity_for_tests() {
  *slot().lock_anyway() = std::nullopt;
  check_running().store(false);
}

}  // namespace ornel
