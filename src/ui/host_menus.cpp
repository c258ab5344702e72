/*
 * Connects the editor windows' menu bars to the host: FramedMenuWindows forwards every query to
 * HostMenuWindows except set_menu, which appends the frame's items before installing the bar, and
 * the free functions, reached through the hooks filled by add_menu_hooks, run a full rebuild or a
 * per-window reset.
 */
#include "ui/host_menus.h"

#include "core/language.h"
#include "core/url.h"
#include "shell/editor_frame.h"
#include "shell/states.h"
#include "ui/menu_routing.h"
#include "ui/menu_state.h"

namespace ornel {

std::expected<void, std::string> FramedMenuWindows::set_menu(const std::string& label,
                                                             const MenuBar& bar) {
  host::WindowPtr window = m_app.window(label);
  // A label with no live window gives the host's kWindowGone text as the error.
  if (!window) return std::unexpected(std::string(host::kWindowGone));
  host::MenuBarModel model = to_host_menu(bar);
  append_frame_items(model, read_thumbnail_logging().on, ui_language());
  return window->set_menu(std::move(model));
}

void rebuild_menus(host::App& app) {
  (void)app.run_on_main([&app] {
    FramedMenuWindows windows(app);
    rebuild_menus(windows, app.states(), ui_language());
  });
}

void reset_menu_for_load(host::App& app, const std::string& label, std::string_view url) {
  auto* menus = app.state<Menus>();
  if (menus == nullptr) return;
  const auto parsed = parse_url(url);
  const std::string path = parsed ? parsed->path : std::string();
  auto guard = menus->windows.lock();
  if (!guard) return;
  WindowMenu& record = (**guard)[label];
  reset_window_menu_for_load(record, path);
  (void)apply_window_menu_state(app, label, record);
}

void add_menu_hooks(DesktopHooks& hooks) {
  hooks.rebuild_menus = [](host::App& app) { rebuild_menus(app); };
  hooks.reset_menu_for_load = [](host::App& app, const std::string& label, std::string_view url) {
    reset_menu_for_load(app, label, url);
  };
  hooks.handle_menu_command = [](host::App& app, const std::string& label, std::string_view id) {
    handle_menu_command(app, label, id);
  };
}

}  // namespace ornel
