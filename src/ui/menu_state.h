// The page-reported state of each editor window's menu bar: the report record, the rules
// that turn the flags into enabled and checked items, and the rebuild of every bar.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/language.h"
#include "core/state_registry.h"
#include "shell/window_list.h"
#include "shell/window_menu.h"
#include "ui/menu_bar.h"

namespace ornel {

// A page's report of its document state.
struct MenuStateUpdate {
  bool has_doc = false;
  bool is_dirty = false;
  bool can_undo = false;
  bool can_redo = false;
  std::optional<bool> can_cut;
  std::optional<bool> can_copy;
  std::optional<bool> can_paste;
  bool operator==(const MenuStateUpdate&) const = default;
};

// Reads the record from its JSON form: an object with snake_case keys ("has_doc" and
// "is_dirty" required; "can_undo", "can_redo" false when missing; the three clipboard keys
// boolean or null) or an array of the seven values in that order. The error is the reason
// the argument reader reports ("missing field `has_doc`").
std::expected<MenuStateUpdate, std::string> parse_menu_state_update(const Json& value);

// Stores the report; a clipboard flag without value takes the value of has_doc.
void store_menu_state(WindowMenu& menu, const MenuStateUpdate& update);

// The record as a page load leaves it: panels and signed-in unknown, every flag false, and
// signed-in false for a page that is not the editor (its path does not begin "/editor").
void reset_window_menu_for_load(WindowMenu& menu, std::string_view url_path);

// file.openLocal, file.openOrnel, file.openNew and every file.recent.<n>.
bool is_open_command(std::string_view id);

// The enabled state the page's flags give an item of the `items` table; none for the
// items that keep their state as built (the tabs, tools.search).
std::optional<bool> menu_item_enabled(const WindowMenu& menu, std::string_view id);

// Sets enabled and checked states on a window's current bar. The window layer implements
// it; `item` is the value stored for a command id in WindowMenu::items, or a check item's id.
class MenuItemControl {
 public:
  virtual ~MenuItemControl() = default;
  virtual std::expected<void, std::string> set_enabled(std::string_view item, bool enabled) = 0;
  virtual std::expected<void, std::string> set_checked(std::string_view item, bool checked) = 0;
};

// Applies the flags to the window's bar; the first item that cannot be set ends the pass
// with the menu facility's error.
std::expected<void, std::string> apply_menu_state(const WindowMenu& menu, MenuItemControl& control);

// A MenuItemControl over a bar model, for a bar that is not rendered yet (and for tests).
class MenuBarModelControl final : public MenuItemControl {
 public:
  explicit MenuBarModelControl(MenuBar& bar) : m_bar(bar) {}
  std::expected<void, std::string> set_enabled(std::string_view item, bool enabled) override;
  std::expected<void, std::string> set_checked(std::string_view item, bool checked) override;

 private:
  MenuBar& m_bar;
};

// Stores a freshly built bar's tables in the record (items by their own id).
void adopt_menu_tables(WindowMenu& menu, const BuiltMenu& built);

// What rebuilding needs of the window layer.
class MenuWindows {
 public:
  virtual ~MenuWindows() = default;
  // The editor windows in list order.
  virtual std::vector<EditorWindowInfo> editor_windows() = 0;
  virtual bool window_exists(const std::string& label) = 0;
  // Gives the window this bar in place of its current one (with the bar's background).
  virtual std::expected<void, std::string> set_menu(const std::string& label,
                                                    const MenuBar& bar) = 0;
  // The items of the window's current bar; null when the window has none.
  virtual MenuItemControl* menu_control(const std::string& label) = 0;
};

// Builds and assigns a fresh bar for every editor window, then applies its stored state
// again. A failed assignment is logged ("assegnazione") and leaves that window as it was.
void rebuild_menus(MenuWindows& windows, const StateRegistry& states, LanguageIndex language);

}  // namespace ornel
