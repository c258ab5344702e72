/*
 * Handles the host's run events for the desktop process. An exit request goes through
 * on_exit_requested, and the final exit event deletes this process's preview folder. The helpers
 * reach the Menus, WindowPlacements and ReceivedPdfs states through app.state, and each treats a
 * missing state as nothing.
 */
#include "shell/run_events.h"

#include <system_error>

#include "platform/folders.h"
#include "platform/process.h"
#include "shell/desktop_hooks.h"
#include "shell/states.h"

namespace ornel {
namespace {

// Some window's page reports unsaved changes; an unusable lock counts as none.
bool any_unsaved_changes(host::App& app) {
  Menus* menus = app.state<Menus>();
  if (menus == nullptr) return false;
  auto guard = menus->windows.lock();
  if (!guard) return false;
  for (const auto& [label, menu] : **guard) {
    if (menu.is_dirty) return true;
  }
  return false;
}

void on_exit_requested(host::App& app, host::ExitRequestedEvent& request) {
  const auto windows = editor_windows(app);
  // A request that carries an exit code skips both hold-back checks and goes straight to saving
  // geometry.
  if (!request.code) {
    if (any_unsaved_changes(app)) {
      request.prevent_exit();
      // Each window's own close path asks its page, whose close guard decides.
      for (const EditorWindowInfo& info : windows) {
        if (host::WindowPtr window = app.window(info.label)) (void)window->request_close();
      }
      return;
    }
    // This is reached only when no page is dirty, and the process is kept alive only once no
    // editor window remains.
    if (windows.empty() && background_mode_active(app)) {
      request.prevent_exit();
      return;
    }
  }
  if (windows.empty()) return;
  // The geometry saved is the last focused editor's. Failing that, it is the last window in number
  // order, because editor_windows returns them sorted.
  const std::string label = last_focused_editor(app).value_or(windows.back().label);
  if (const auto& save = desktop_hooks(app).save_window_geometry) save(app, label);
  if (auto* placements = app.state<WindowPlacements>()) placements->geometry_saving_stopped = true;
}

}  // namespace

std::filesystem::path preview_temp_dir() {
  // Keyed by process id: process 4120 gives ornel-desktop-4120, so two running processes never
  // share a preview folder.
  return platform::temp_dir() / ("ornel-desktop-" + std::to_string(platform::current_process_id()));
}

std::atomic<bool>& quitting_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

bool background_mode_active(host::App& app) {
  // Once quitting, background mode is off whatever the switches say, so the exit request is no
  // longer held back.
  if (quitting_flag().load()) return false;
  ReceivedPdfs* received = app.state<ReceivedPdfs>();
  return received != nullptr && received->notify.load() && received->background.load();
}

std::vector<EditorWindowInfo> editor_windows(host::App& app) {
  std::vector<EditorWindowInfo> all;
  for (const host::WindowPtr& window : app.windows()) {
    all.push_back(EditorWindowInfo{window->label(), window->title()});
  }
  return collect_editor_windows(std::move(all));
}

std::optional<std::string> last_focused_editor(host::App& app) {
  WindowPlacements* placements = app.state<WindowPlacements>();
  if (placements == nullptr) return std::nullopt;
  std::optional<std::string> label;
  // The label is copied out and the lock released before editor_windows runs. A label that is no
  // longer among the editor windows gives none.
  if (auto guard = placements->last_focused.lock()) label = **guard;
  if (!label) return std::nullopt;
  for (const EditorWindowInfo& info : editor_windows(app)) {
    if (info.label == *label) return label;
  }
  return std::nullopt;
}

void on_run_event(host::App& app, host::RunEvent& event) {
  if (auto* request = std::get_if<host::ExitRequestedEvent>(&event)) {
    on_exit_requested(app, *request);
  } else if (std::holds_alternative<host::ExitEvent>(event)) {
    // Removal errors land in `ignored`, and nothing is reported at exit.
    std::error_code ignored;
    std::filesystem::remove_all(preview_temp_dir(), ignored);
  }
}

}  // namespace ornel
