// The editor windows' menu bars on the host's windows: a bar model turned into the host's
// menu data (with the frame's own items), item states set through the window, the rebuild
// of every bar, and the hooks through which the shell reaches these.
#pragma once

#include <string>
#include <string_view>

#include "host/app.h"
#include "host/menu.h"
#include "shell/desktop_hooks.h"
#include "ui/menu_bar.h"
#include "ui/menu_state.h"

namespace ornel {

host::MenuBarModel to_host_menu(const MenuBar& bar);

// MenuWindows over the application's windows; each bar gets the frame's items too.
class HostMenuWindows final : public MenuWindows {
 public:
  explicit HostMenuWindows(host::App& app) : m_app(app) {}
  std::vector<EditorWindowInfo> editor_windows() override;
  bool window_exists(const std::string& label) override;
  std::expected<void, std::string> set_menu(const std::string& label, const MenuBar& bar) override;
  MenuItemControl* menu_control(const std::string& label) override;

 private:
  class Control final : public MenuItemControl {
   public:
    explicit Control(host::WindowPtr window) : m_window(std::move(window)) {}
    std::expected<void, std::string> set_enabled(std::string_view item, bool enabled) override;
    std::expected<void, std::string> set_checked(std::string_view item, bool checked) override;

   private:
    host::WindowPtr m_window;
  };

  host::App& m_app;
  std::optional<Control> m_control;
};

// Rebuilds every editor window's bar in the UI language (on the main thread; from any other
// thread the rebuild is posted there).
void rebuild_menus(host::App& app);

// A page load started in the window: the page's flags are reset and the items follow.
void reset_menu_for_load(host::App& app, const std::string& label, std::string_view url);

// Fills the menu hooks of the shell's record.
void add_menu_hooks(DesktopHooks& hooks);

}  // namespace ornel
