/*
 * Stores a page's side-panel report in the window's menu flags, applies them to the native items,
 * and, when asked and the layout is remembered, merges them into the panel prefs file.
 */
#include "shell/panels.h"

namespace ornel {

std::expected<void, std::string> apply_panel_report(const DataDir& dir, const std::string& label, Menus& menus,
                                                    std::optional<bool> left, std::optional<bool> right, bool save,
                                                    const ApplyMenuState& apply_menu_state) {
  {
    auto guard = menus.windows.lock();
    if (!guard) return std::unexpected(std::string(kLockPoisoned));
    // The entry is created on a window's first report. An absent side clears its flag here, while
    // the saved file only takes the sides that are present. The lock is released before the file
    // is touched.
    WindowMenu& menu = (**guard)[label];
    menu.left_pane = left;
    menu.properties = right;
    if (apply_menu_state) {
      if (auto applied = apply_menu_state(menu); !applied) return std::unexpected(applied.error());
    }
  }
  if (!save || !load_shell_prefs(dir).remember_layout) return {};
  const auto path = panel_prefs_path(dir);
  if (!path) return {};
  PanelPrefs prefs = read_panel_prefs(*path);
  if (left) prefs.left = left;
  if (right) prefs.right = right;
  return write_panel_prefs(*path, prefs);
}

}  // namespace ornel
