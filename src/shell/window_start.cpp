/*
 * Chooses and loads what an editor window shows: either the editor address or the local offline
 * page when the editor cannot be reached. The blocking reachability probes run on detached threads
 * with 2 MiB stacks, and the navigation is posted back to the main thread. A process-wide marker
 * path, set once, tells whether an offline copy exists. When that copy exists, the window goes
 * straight to the editor address and the connectivity-check hook runs instead of a probe.
 */
#include "shell/window_start.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "core/locked.h"
#include "core/log.h"
#include "core/url.h"
#include "host/local_url.h"
#include "platform/thread_start.h"
#include "shell/desktop_hooks.h"
#include "shell/editor_address.h"
#include "shell/reachability.h"

namespace ornel {
namespace {

constexpr std::size_t kThreadStack = 2 * 1024 * 1024;

Locked<std::optional<std::filesystem::path>>& marker() {
  static Locked<std::optional<std::filesystem::path>> value;
  return value;
}

void start_thread_or_die(std::function<void()> body, std::string_view what) {
  if (!platform::start_detached_thread(std::move(body), kThreadStack)) {
    log_fmt("impossibile avviare il thread {}", what);
    // Failing to start a thread ends the process rather than leaving the window without its
    // navigation.
    std::abort();
  }
}

void spawn_connectivity_check(host::App& app) {
  // The hook is optional; an empty function does nothing.
  if (const auto& hook = desktop_hooks(app).spawn_connectivity_check) hook(app);
}

}  // namespace

void set_offline_copy_marker_path(std::filesystem::path path) {
  auto guard = marker().lock_anyway();
  // Only the first path set is kept; later calls change nothing.
  if (!*guard) *guard = std::move(path);
}

std::optional<std::filesystem::path> offline_copy_marker_path() { return *marker().lock_anyway(); }

bool offline_copy_available() {
  const auto path = offline_copy_marker_path();
  if (!path) return false;
  std::error_code ec;
  // Existence is checked on every call, and an error while checking counts as absent.
  return std::filesystem::exists(*path, ec);
}

std::string offline_page_url() { return host::local_page_url("non-raggiungibile"); }

void navigate_on_main(host::App& app, const std::string& label, std::string url) {
  (void)app.post_to_main([&app, label, url = std::move(url)] {
    // An address that fails to parse is dropped silently, and a window closed in the meantime is
    // skipped.
    if (!parse_url(url)) return;
    if (host::WindowPtr window = app.window(label)) (void)window->navigate(url);
  });
}

void reload_or_offline(host::App& app, const std::string& label) {
  std::string target;
  // With an offline copy the editor address is used without a probe.
  if (offline_copy_available()) {
    spawn_connectivity_check(app);
    target = editor_url();
  } else {
    // Without an offline copy the probe decides, blocking this thread until it answers.
    target = probe_reachability() ? editor_url() : offline_page_url();
  }
  navigate_on_main(app, label, std::move(target));
}

void spawn_window_thread(host::App& app, const std::string& label) {
  start_thread_or_die([&app, label] { reload_or_offline(app, label); }, "della finestra");
}

void check_editor_reachable(host::App& app, const std::string& label) {
  // A reachable editor leaves the window as it is.
  if (probe_reachability()) return;
  spawn_connectivity_check(app);
  navigate_on_main(app, label, offline_page_url());
}

void spawn_reachability_check(host::App& app, const std::string& label) {
  start_thread_or_die([&app, label] { check_editor_reachable(app, label); },
                      "di controllo dell'editor");
}

}  // namespace ornel
