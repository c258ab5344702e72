// The menu bars of the editor windows over the host's windows: the bar model turned into
// the host's menu data, item states set in place, and the rebuild of every bar.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/app.h"
#include "ui/menu_bar.h"
#include "ui/menu_state.h"

namespace ornel {

host::MenuBarModel to_host_menu(const MenuBar& bar);

// Sets item states on a window's bar through the host.
class HostMenuControl final : public MenuItemControl {
 public:
  explicit HostMenuControl(host::WindowPtr window) : m_window(std::move(window)) {}
  std::expected<void, std::string> set_enabled(std::string_view item, bool enabled) override;
  std::expected<void, std::string> set_checked(std::string_view item, bool checked) override;

 private:
  host::WindowPtr m_window;
};

// The editor windows of the application, as the rebuild needs them. Main thread.
class HostMenuWindows final : public MenuWindows {
 public:
  explicit HostMenuWindows(host::App& app) : m_app(app) {}
  std::vector<EditorWindowInfo> editor_windows() override;
  bool window_exists(const std::string& label) override;
  std::expected<void, std::string> set_menu(const std::string& label, const MenuBar& bar) override;
  MenuItemControl* menu_control(const std::string& label) override;

 private:
  host::App& m_app;
  std::vector<std::unique_ptr<HostMenuControl>> m_controls;
};

// Every editor window gets a fresh bar in the UI language, its page's state applied. Main thread.
void rebuild_all_menus(host::App& app);

// The page's flags applied to one window's current bar. Main thread.
std::expected<void, std::string> apply_window_menu_state(host::App& app, const std::string& label,
                                                         const WindowMenu& menu);

}  // namespace ornel
