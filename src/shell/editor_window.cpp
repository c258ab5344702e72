/*
 * Creates, tracks and places editor windows, and routes each window's events to the shell handlers
 * for downloads, drops, loads and permissions. Placement data lives in the app's WindowPlacements
 * state. Move and resize events keep it current, focus events record the last window, and the
 * final window to close writes it to the geometry file. Opening a path first looks for a window
 * that already holds that file. Otherwise the window is built hidden when a placement is known,
 * placed, focused, given its thread and loaded with the document, and the menus are rebuilt.
 */
#include "shell/editor_window.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>

#include <ornel/embedded_pages.h>

#include "core/json.h"
#include "core/log.h"
#include "core/url.h"
#include "host/local_url.h"
#include "shell/desktop_env.h"
#include "shell/documents.h"
#include "shell/downloads.h"
#include "shell/editor_address.h"
#include "shell/editor_frame.h"
#include "shell/editor_rules.h"
#include "shell/page_load.h"
#include "shell/placement.h"
#include "shell/recents.h"
#include "shell/settings.h"
#include "shell/states.h"
#include "shell/window_events.h"
#include "shell/window_start.h"

namespace ornel {
namespace {

// The placeholder that https_log_script replaces with the endpoint.
constexpr std::string_view kEndpointToken = "__ORNEL_HTTPS_LOG_ENDPOINT__";

// Labels are numbered in creation order and are never reused during a run, even when creating a
// window fails.
std::atomic<std::uint64_t> g_window_counter{0};

// A page missing from the embedded set yields an empty script.
std::string embedded_text(std::string_view path) {
  const auto data = embedded::pages::find(path);
  return data ? std::string(*data) : std::string();
}

void rebuild_menus(host::App& app) {
  if (const auto& hook = desktop_hooks(app).rebuild_menus) hook(app);
}

std::vector<WorkArea> work_areas(host::App& app) {
  std::vector<WorkArea> areas;
  for (const host::Monitor& m : app.monitors()) {
    areas.push_back({m.work_area.x, m.work_area.y, m.work_area.width, m.work_area.height});
  }
  return areas;
}

// None when the placements state is missing, its lock fails, or the window has no entry yet.
std::optional<WindowPlacement> recorded_placement(host::App& app, const std::string& label) {
  auto* placements = app.state<WindowPlacements>();
  if (placements == nullptr) return std::nullopt;
  auto guard = placements->placements.lock();
  if (!guard) return std::nullopt;
  const auto it = (*guard)->find(label);
  if (it == (*guard)->end()) return std::nullopt;
  const Placement& p = it->second;
  return WindowPlacement{Rect{p.x, p.y, p.width, p.height}, p.maximized};
}

void record_placement(host::App& app, const std::string& label, const WindowPlacement& placement) {
  auto* placements = app.state<WindowPlacements>();
  if (placements == nullptr) return;
  auto guard = placements->placements.lock();
  if (!guard) return;
  const Rect& b = placement.bounds;
  (**guard)[label] = Placement{b.x, b.y, b.width, b.height, placement.maximized};
}

// Where the new window goes: next to the current window, or where the last one was closed.
std::optional<WindowPlacement> choose_placement(host::App& app,
                                                const std::vector<EditorWindowInfo>& windows) {
  const std::vector<WorkArea> areas = work_areas(app);
  if (areas.empty()) return std::nullopt;
  if (!windows.empty()) {
    // Cascades from the last focused window when it still exists, else from the newest one. Its
    // recorded normal bounds are preferred over its live geometry, and the offset follows the
    // display scale.
    const std::string current = current_editor_label(app).value_or(windows.back().label);
    host::WindowPtr window = app.window(current);
    if (!window) return std::nullopt;
    auto placement = recorded_placement(app, current);
    if (!placement) {
      auto position = window->outer_position();
      auto size = window->outer_size();
      if (!position || !size) return std::nullopt;
      placement = WindowPlacement{Rect{position->x, position->y, size->width, size->height}, false};
    }
    const double scale = window->scale_factor().value_or(1.0);
    return cascade_placement(areas, *placement, cascade_offset(scale));
  }
  // With no window open, the saved geometry is used only when the user keeps the layout.
  if (!load_shell_prefs(desktop_data_dir()).remember_layout) return std::nullopt;
  const auto path = window_geometry_path(desktop_data_dir());
  if (!path) return std::nullopt;
  const auto saved = read_window_geometry(*path);
  if (!saved) return std::nullopt;
  return restore_saved_placement(areas, *saved);
}

void apply_placement(host::App& app, host::Window& window, const WindowPlacement& placement) {
  const Rect& b = placement.bounds;
  (void)window.set_outer_position({b.x, b.y});
  (void)window.set_inner_size({b.width, b.height});
  if (auto outer = window.outer_size();
      outer && (outer->width > b.width || outer->height > b.height)) {
    const std::int64_t extra_w = outer->width > b.width ? outer->width - b.width : 0;
    const std::int64_t extra_h = outer->height > b.height ? outer->height - b.height : 0;
    (void)window.set_inner_size({saturate_u32(static_cast<std::int64_t>(b.width) - extra_w),
                                 saturate_u32(static_cast<std::int64_t>(b.height) - extra_h)});
  }
  if (placement.maximized) (void)window.maximize();
  (void)window.show();
  record_placement(app, window.label(), placement);
}

void start_release_notes(host::App& app, const std::string& label) {
  const auto& hook = desktop_hooks(app).release_notes_thread;
  // The hook is checked first, so the one-shot flag is not used up when no release-notes thread is
  // installed.
  if (hook && take_release_notes_pending()) hook(app, label);
}

void forget_destroyed_window(host::App& app, const std::string& label) {
  const std::vector<EditorWindowInfo> windows = list_editor_windows(app);
  // The destroyed window may still be listed, so only other labels count. Geometry is written only
  // when this was the last editor window, and it is written before its states are forgotten.
  const bool others = std::any_of(windows.begin(), windows.end(),
                                  [&](const EditorWindowInfo& w) { return w.label != label; });
  if (!others) save_window_geometry(app, label);
  forget_window_states(app.states(), label);
  close_auxiliary_windows_after(app, label);
  rebuild_menus(app);
}

}  // namespace

// ---- the window list ----

std::vector<EditorWindowInfo> list_editor_windows(host::App& app) {
  auto collect = [&app] {
    std::vector<EditorWindowInfo> list;
    for (const host::WindowPtr& w : app.windows()) {
      if (!w || !w->alive()) continue;
      list.push_back({w->label(), w->title()});
    }
    return collect_editor_windows(std::move(list));
  };
  // Off the main thread the list is gathered there, and a failed hand-off gives an empty list.
  if (app.on_main_thread()) return collect();
  return app.call_on_main(collect).value_or(std::vector<EditorWindowInfo>{});
}

std::optional<std::string> current_editor_label(host::App& app) {
  auto* placements = app.state<WindowPlacements>();
  if (placements == nullptr) return std::nullopt;
  std::optional<std::string> last;
  // The label is returned only while that window still exists.
  if (auto guard = placements->last_focused.lock()) last = **guard;
  if (!last) return std::nullopt;
  for (const auto& w : list_editor_windows(app)) {
    if (w.label == *last) return last;
  }
  return std::nullopt;
}

void focus_window_by_label(host::App& app, const std::string& label) {
  // The label is captured by copy, so the closure does not depend on the caller's string.
  auto focus = [&app, label] {
    host::WindowPtr window = app.window(label);
    if (!window) return;
    if (window->is_minimized()) (void)window->unminimize();
    (void)window->show();
    (void)window->focus();
  };
  (void)app.run_on_main(focus);
}

void capture_window_placement(host::App& app, host::Window& window) {
  // Minimized geometry is never recorded.
  if (window.is_minimized()) return;
  const bool maximized = window.is_maximized();
  auto* placements = app.state<WindowPlacements>();
  if (placements == nullptr) return;
  auto guard = placements->placements.lock();
  if (!guard) return;
  auto& table = **guard;
  const auto it = table.find(window.label());
  Placement entry;
  // While maximized, the earlier normal bounds are kept, so un-maximizing or restoring gets the
  // normal size back. Only a window without an entry takes its current maximized geometry.
  if (maximized && it != table.end()) {
    entry = it->second;
  } else {
    auto position = window.outer_position();
    auto size = window.outer_size();
    if (!position || !size) return;
    entry = Placement{position->x, position->y, size->width, size->height, false};
  }
  entry.maximized = maximized;
  table[window.label()] = entry;
}

void save_window_geometry(host::App& app, const std::string& label) {
  auto* placements = app.state<WindowPlacements>();
  // The geometry_saving_stopped flag and the remember-layout preference can both turn saving off;
  // a write failure is only logged.
  if (placements == nullptr || placements->geometry_saving_stopped.load()) return;
  const DataDir dir = desktop_data_dir();
  if (!load_shell_prefs(dir).remember_layout) return;
  std::optional<Placement> entry;
  if (auto guard = placements->placements.lock()) {
    const auto it = (*guard)->find(label);
    if (it != (*guard)->end()) entry = it->second;
  }
  if (!entry) return;
  const auto path = window_geometry_path(dir);
  if (!path) return;
  const WindowGeometry geometry{Rect{entry->x, entry->y, entry->width, entry->height},
                                entry->maximized};
  if (auto written = write_window_geometry(*path, geometry); !written) {
    log_menu_failure("geometria finestra", written.error());
  }
}

// ---- documents ----

std::optional<std::string> find_window_with_path(host::App& app, const fs::path& path) {
  const std::vector<EditorWindowInfo> windows = list_editor_windows(app);
  return find_window_with_path(app.states(), windows, path);
}

std::expected<void, std::string> load_path_into_window(host::App& app, const std::string& label,
                                                       const fs::path& path) {
  // The document is recorded first, and only then are the recent entry and the page call done. On
  // failure neither happens.
  auto notice = record_window_document(app.state<Documents>(), label, path);
  if (!notice) return std::unexpected(notice.error());
  remember_recent(app.state<Recents>(), desktop_data_dir(), recent_from_path(path),
                  [&app] { rebuild_menus(app); });
  const std::string script = open_from_path_script(*notice);
  auto offer = [&app, label, script] {
    if (host::WindowPtr window = app.window(label)) (void)window->eval_script(script);
  };
  (void)app.run_on_main(offer);
  return {};
}

std::expected<void, std::string> open_path_in_window(host::App& app, const std::string& label,
                                                     const fs::path& path) {
  if (const auto holder = find_window_with_path(app, path)) {
    focus_window_by_label(app, *holder);
    return {};
  }
  // A window that already holds the file is focused, and `label` is left untouched.
  return load_path_into_window(app, label, path);
}

// ---- window creation ----

const std::string& page_shell_script() {
  static const std::string script = embedded_text("page_shell_script.js");
  return script;
}

std::string https_log_script() {
  std::string script = embedded_text("https_log_script.js");
  const std::string endpoint = dump_compact(Json(std::string(kHttpsLogEndpoint)));
  // The token stands between double quotes in the script; the endpoint replaces the quoted
  // token as a whole, written as a JSON string.
  const std::string quoted = "\"" + std::string(kEndpointToken) + "\"";
  // The search resumes after the inserted endpoint, so an endpoint that itself contained the
  // quoted token would not be replaced again.
  for (std::size_t at = script.find(quoted); at != std::string::npos;
       at = script.find(quoted, at + endpoint.size())) {
    script.replace(at, quoted.size(), endpoint);
  }
  return script;
}

std::vector<std::string> editor_init_scripts(const DesktopHooks& hooks) {
  std::vector<std::string> scripts{page_shell_script()};
  if (!hooks.live_host_script.empty()) scripts.push_back(hooks.live_host_script);
  // Any value of ORNEL_HTTPS_LOG, even an empty one, adds the logging script after the page shell
  // and live host scripts.
  if (std::getenv("ORNEL_HTTPS_LOG") != nullptr) scripts.push_back(https_log_script());
  return scripts;
}

void on_editor_permission_request(host::PermissionRequestEvent& request) {
  // Other permission kinds, and refused clipboard reads, keep whatever decision the request
  // already carries.
  if (request.kind != host::PermissionKind::ClipboardRead) return;
  const EditorHosts& hosts = app_context().editor;
  if (grants_clipboard_read(request.url, hosts.production, hosts.development)) {
    request.decision = host::PermissionDecision::Allow;
  }
}

void on_editor_window_event(host::App& app, const std::string& label, host::Window& window,
                            host::WindowEvent& event) {
  if (std::holds_alternative<host::MovedEvent>(event) ||
      std::holds_alternative<host::ResizedEvent>(event)) {
    capture_window_placement(app, window);
  } else if (const auto* focus = std::get_if<host::FocusEvent>(&event)) {
    // Losing focus changes nothing; only gaining it marks the last focused window.
    if (!focus->focused) return;
    if (auto* placements = app.state<WindowPlacements>()) {
      if (auto guard = placements->last_focused.lock()) **guard = label;
    }
  } else if (std::holds_alternative<host::DestroyedEvent>(event)) {
    forget_destroyed_window(app, label);
  } else if (const auto* load = std::get_if<host::PageLoadEvent>(&event)) {
    on_editor_page_load(app, window, *load);
  } else if (auto* permission = std::get_if<host::PermissionRequestEvent>(&event)) {
    on_editor_permission_request(*permission);
  } else if (auto* close = std::get_if<host::CloseRequestedEvent>(&event)) {
    // The close goes ahead only when the close handler agrees.
    if (!on_editor_close_requested(app, label)) close->prevent = true;
  } else if (const auto* drop = std::get_if<host::FileDropEvent>(&event)) {
    // Drag-enter and drag-over stages are ignored.
    if (drop->stage == host::DropStage::Dropped) on_editor_files_dropped(app, label, drop->paths);
  } else if (auto* requested = std::get_if<host::DownloadRequestedEvent>(&event)) {
    on_download_requested(app, *requested);
  } else if (const auto* finished = std::get_if<host::DownloadFinishedEvent>(&event)) {
    on_download_finished(app, window, *finished);
  }
}

std::expected<std::string, std::string> open_editor_window(host::App& app,
                                                           const std::optional<fs::path>& path) {
  if (path) {
    if (const auto holder = find_window_with_path(app, *path)) {
      focus_window_by_label(app, *holder);
      return *holder;
    }
  }
  const std::vector<EditorWindowInfo> windows = list_editor_windows(app);
  const std::optional<WindowPlacement> placement = choose_placement(app, windows);

  const std::string label =
      std::string(kEditorLabelPrefix) + std::to_string(g_window_counter.fetch_add(1));
  const std::string start = host::local_page_url("avvio");
  // The local start page must form a valid URL before any window is built.
  if (!parse_url(start)) return std::unexpected(std::string("url avvio"));

  host::WindowOptions options;
  options.label = label;
  options.url = start;
  options.title = std::string(kEditorTitle);
  options.inner_size = host::LogicalSize{kEditorWidth, kEditorHeight};
  options.min_inner_size = host::LogicalSize{kEditorMinWidth, kEditorMinHeight};
  // Without a placement, the host shows and centres the window itself.
  options.visible = !placement.has_value();
  options.centered = !placement.has_value();
  options.user_agent = user_agent();
  options.init_scripts = editor_init_scripts(desktop_hooks(app));
  options.handlers.push_back([&app, label](host::Window& window, host::WindowEvent& event) {
    on_editor_window_event(app, label, window, event);
  });
  // Applied before the first window exists, so its menu bar already has the colours.
  apply_frame_style();

  auto built = app.create_window(std::move(options));
  if (!built) return std::unexpected(built.error());
  host::Window& window = **built;

  if (placement) {
    apply_placement(app, window, *placement);
  } else {
    // Without a cascade, the window's first geometry is recorded at once, so the next window can
    // cascade from it.
    capture_window_placement(app, window);
  }
  (void)window.focus();
  start_release_notes(app, label);
  spawn_window_thread(app, label);
  // A failure to load the document leaves the window open on its start page.
  if (path) (void)load_path_into_window(app, label, *path);
  rebuild_menus(app);
  return label;
}

std::expected<void, std::string> show_main_window(host::App& app) {
  std::optional<std::string> label = current_editor_label(app);
  // Falls back to the newest window, and opens a fresh one only when no editor window exists.
  if (!label) {
    const auto windows = list_editor_windows(app);
    if (!windows.empty()) label = windows.back().label;
  }
  if (label) {
    focus_window_by_label(app, *label);
    return {};
  }
  auto opened = open_editor_window(app, std::nullopt);
  if (!opened) return std::unexpected(opened.error());
  return {};
}

}  // namespace ornel
