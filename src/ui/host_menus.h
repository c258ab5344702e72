// The editor windows' menu bars as the shell's hooks reach them: every bar carries the
// frame's own items, the page's flags are reset when a page starts to load.
#pragma once

#include <string>
#include <string_view>

#include "host/app.h"
#include "shell/desktop_hooks.h"
#include "ui/menu_windows.h"

namespace ornel {

// The host's menu windows, each bar given the frame's items (the thumbnail-log toggle).
class FramedMenuWindows final : public MenuWindows {
 public:
  explicit FramedMenuWindows(host::App& app) : m_app(app), m_windows(app) {}
  std::vector<EditorWindowInfo> editor_windows() override { return m_windows.editor_windows(); }
  bool window_exists(const std::string& label) override { return m_windows.window_exists(label); }
  std::expected<void, std::string> set_menu(const std::string& label, const MenuBar& bar) override;
  MenuItemControl* menu_control(const std::string& label) override {
    return m_windows.menu_control(label);
  }

 private:
  host::App& m_app;
  HostMenuWindows m_windows;
};

// Rebuilds every editor window's bar in the UI language (on the main thread; from any other
// thread the rebuild is posted there).
void rebuild_menus(host::App& app);

// A page load started in the window: the page's flags are reset and the items follow.
void reset_menu_for_load(host::App& app, const std::string& label, std::string_view url);

// Fills the menu hooks of the shell's record.
void add_menu_hooks(DesktopHooks& hooks);

}  // namespace ornel
