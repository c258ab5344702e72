#include "ui/host_menus.h"

#include "core/url.h"
#include "shell/editor_frame.h"
#include "shell/editor_window.h"
#include "shell/states.h"

namespace ornel {
namespace {

host::MenuEntryKind to_host_kind(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::Command:
      return host::MenuEntryKind::Item;
    case MenuItemKind::Check:
      return host::MenuEntryKind::Check;
    case MenuItemKind::SelectAll:
      return host::MenuEntryKind::SelectAll;
    case MenuItemKind::Separator:
      return host::MenuEntryKind::Separator;
    case MenuItemKind::Submenu:
      return host::MenuEntryKind::Submenu;
  }
  return host::MenuEntryKind::Item;
}

host::MenuEntry to_host_entry(const MenuItem& item) {
  host::MenuEntry entry;
  entry.kind = to_host_kind(item.kind);
  entry.id = item.id;
  entry.label = item.label;
  if (item.accelerator) {
    entry.accelerator =
        host::MenuAccelerator{item.accelerator->ctrl, item.accelerator->shift,
                              item.accelerator->alt, std::string(item.accelerator->key)};
  }
  entry.enabled = item.enabled;
  entry.checked = item.checked;
  for (const MenuItem& child : item.items) entry.children.push_back(to_host_entry(child));
  return entry;
}

}  // namespace

host::MenuBarModel to_host_menu(const MenuBar& bar) {
  host::MenuBarModel model;
  for (const MenuItem& menu : bar.menus) model.menus.push_back(to_host_entry(menu));
  return model;
}

std::vector<EditorWindowInfo> HostMenuWindows::editor_windows() {
  return list_editor_windows(m_app);
}

bool HostMenuWindows::window_exists(const std::string& label) {
  host::WindowPtr window = m_app.window(label);
  return window && window->alive();
}

std::expected<void, std::string> HostMenuWindows::set_menu(const std::string& label,
                                                           const MenuBar& bar) {
  host::WindowPtr window = m_app.window(label);
  if (!window) return std::unexpected(std::string(host::kWindowGone));
  host::MenuBarModel model = to_host_menu(bar);
  append_frame_items(model, read_thumbnail_logging().on, ui_language());
  return window->set_menu(std::move(model));
}

MenuItemControl* HostMenuWindows::menu_control(const std::string& label) {
  host::WindowPtr window = m_app.window(label);
  if (!window || !window->menu()) return nullptr;
  m_control.emplace(std::move(window));
  return &*m_control;
}

std::expected<void, std::string> HostMenuWindows::Control::set_enabled(std::string_view item,
                                                                       bool enabled) {
  return m_window->set_menu_item_enabled(item, enabled);
}

std::expected<void, std::string> HostMenuWindows::Control::set_checked(std::string_view item,
                                                                       bool checked) {
  return m_window->set_menu_item_checked(item, checked);
}

void rebuild_menus(host::App& app) {
  if (!app.on_main_thread()) {
    (void)app.post_to_main([&app] { rebuild_menus(app); });
    return;
  }
  HostMenuWindows windows(app);
  rebuild_menus(windows, app.states(), ui_language());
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
  HostMenuWindows windows(app);
  if (MenuItemControl* control = windows.menu_control(label))
    (void)apply_menu_state(record, *control);
}

void add_menu_hooks(DesktopHooks& hooks) {
  hooks.rebuild_menus = [](host::App& app) { rebuild_menus(app); };
  hooks.reset_menu_for_load = [](host::App& app, const std::string& label, std::string_view url) {
    reset_menu_for_load(app, label, url);
  };
}

}  // namespace ornel
