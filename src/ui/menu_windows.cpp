/*
 * Connects the menu-state logic to host windows. It converts MenuBar trees into host models, wraps
 * a host window as a MenuItemControl, and implements MenuWindows over host::App so that
 * rebuild_menus can run on real windows. rebuild_all_menus and apply_window_menu_state are the
 * entry points, the first for every editor window and the second for one window's current bar.
 */
#include "ui/menu_windows.h"

#include "core/language.h"
#include "shell/window_list.h"

namespace ornel {

namespace {

// Converts recursively, so the children of a submenu keep their order. The accelerator key is
// copied into its own string.
host::MenuEntry to_host_entry(const MenuItem& item) {
  host::MenuEntry entry;
  switch (item.kind) {
    case MenuItemKind::Command:
      entry.kind = host::MenuEntryKind::Item;
      break;
    case MenuItemKind::Check:
      entry.kind = host::MenuEntryKind::Check;
      break;
    case MenuItemKind::SelectAll:
      entry.kind = host::MenuEntryKind::SelectAll;
      break;
    case MenuItemKind::Separator:
      entry.kind = host::MenuEntryKind::Separator;
      break;
    case MenuItemKind::Submenu:
      entry.kind = host::MenuEntryKind::Submenu;
      break;
  }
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

std::expected<void, std::string> HostMenuControl::set_enabled(std::string_view item, bool enabled) {
  return m_window->set_menu_item_enabled(item, enabled);
}

std::expected<void, std::string> HostMenuControl::set_checked(std::string_view item, bool checked) {
  return m_window->set_menu_item_checked(item, checked);
}

// Takes only live windows whose label is an editor label, then passes them through
// collect_editor_windows for the final list.
std::vector<EditorWindowInfo> HostMenuWindows::editor_windows() {
  std::vector<EditorWindowInfo> list;
  for (const host::WindowPtr& w : m_app.windows()) {
    if (w && w->alive() && is_editor_label(w->label())) list.push_back({w->label(), w->title()});
  }
  return collect_editor_windows(std::move(list));
}

bool HostMenuWindows::window_exists(const std::string& label) {
  const host::WindowPtr w = m_app.window(label);
  return w && w->alive();
}

std::expected<void, std::string> HostMenuWindows::set_menu(const std::string& label,
                                                           const MenuBar& bar) {
  const host::WindowPtr w = m_app.window(label);
  if (!w) return std::unexpected(std::string(host::kWindowGone));
  return w->set_menu(to_host_menu(bar));
}

MenuItemControl* HostMenuWindows::menu_control(const std::string& label) {
  host::WindowPtr w = m_app.window(label);
  if (!w || !w->menu()) return nullptr;
  // Each control is kept in m_controls, so the returned pointer stays valid for as long as this
  // HostMenuWindows lives. rebuild_menus uses it only inside its loop.
  m_controls.push_back(std::make_unique<HostMenuControl>(std::move(w)));
  return m_controls.back().get();
}

void rebuild_all_menus(host::App& app) {
  // The adapter, and every control it created, lives only for this one rebuild.
  HostMenuWindows windows(app);
  rebuild_menus(windows, app.states(), ui_language());
}

std::expected<void, std::string> apply_window_menu_state(host::App& app, const std::string& label,
                                                         const WindowMenu& menu) {
  host::WindowPtr w = app.window(label);
  if (!w || !w->menu()) return {};  // no bar yet: the next rebuild applies the flags
  HostMenuControl control(std::move(w));
  return apply_menu_state(menu, control);
}

}  // namespace ornel
