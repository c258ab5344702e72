/*
 * Handles an editor window's page loads. A finished load runs the shell script and any live host
 * script again in the page; a started load may spawn a background reachability check, then clears
 * the window's live readiness and resets its menu.
 */
#include "shell/page_load.h"

#include <chrono>

#include "core/url.h"
#include "shell/desktop_hooks.h"
#include "shell/editor_address.h"
#include "shell/editor_rules.h"
#include "shell/editor_window.h"
#include "shell/reachability.h"
#include "shell/states.h"
#include "shell/window_start.h"

namespace ornel {
namespace {

// A check is wanted only for a page on the editor's origin, when no recent probe succeeded and no
// offline copy exists; an unparsable URL means no check.
bool needs_reachability_check(const std::string& loading) {
  const auto editor = parse_url(editor_url());
  if (!editor) return false;
  const auto url = parse_url(loading);
  if (!url || !is_on_editor_origin(*url, *editor)) return false;
  if (reachability_is_recent(last_good_reachability(), std::chrono::steady_clock::now())) {
    return false;
  }
  return !offline_copy_available();
}

}  // namespace

void on_editor_page_load(host::App& app, host::Window& window, const host::PageLoadEvent& event) {
  const DesktopHooks& hooks = desktop_hooks(app);
  if (event.stage == host::PageLoadStage::Finished) {
    (void)window.eval_script(page_shell_script());
    if (!hooks.live_host_script.empty()) (void)window.eval_script(hooks.live_host_script);
    return;
  }
  const std::string label = window.label();
  if (needs_reachability_check(event.url)) spawn_reachability_check(app, label);
  if (Host* live = app.state<Host>()) {
    // Erased even when the lock reports failure, so the new page always starts as not ready.
    live->ready.lock_anyway()->erase(label);
    if (hooks.fail_live_calls) hooks.fail_live_calls(app, label);
  }
  if (hooks.reset_menu_for_load) hooks.reset_menu_for_load(app, label, event.url);
}

}  // namespace ornel
