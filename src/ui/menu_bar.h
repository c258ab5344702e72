// The native menu bar of an editor window as plain data: menus, items, ids, labels with
// "&" mnemonics in the UI language, accelerators, enabled and checked states at build time.
// The window layer renders a bar and reports clicks by item id.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"
#include "shell/recents.h"
#include "shell/window_list.h"

namespace ornel {

struct Updates;

// A key combination: modifiers and one key ("O", ",", "-", "0", "Left", "Right").
struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::string_view key;

  // "Ctrl+Shift+O", as the bar shows it.
  std::string text() const;
  bool operator==(const Accelerator&) const = default;
};

enum class MenuItemKind {
  Command,    // id, label, enabled, optional accelerator
  Check,      // id, label, enabled, checked
  SelectAll,  // the predefined Select All item: no id, selects all in the focused control
  Separator,
  Submenu,  // label and items
};

struct MenuItem {
  MenuItemKind kind = MenuItemKind::Command;
  std::string id;
  // "&" marks the mnemonic and "&&" is a literal ampersand. A tab character separates a
  // shortcut that is only shown ("Zoom &In\tCtrl++"): no accelerator is bound for it.
  std::string label;
  std::optional<Accelerator> accelerator;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> items;
};

// The top-level entries, each a submenu: File, Edit, View, Window, "&?".
struct MenuBar {
  std::vector<MenuItem> menus;
};

struct BuiltMenu {
  MenuBar bar;
  // The ids whose enabled state follows the page (the `items` table), in bar order, and
  // the check items whose checked state does.
  std::vector<std::string> items;
  std::vector<std::string> checks;
};

struct MenuInputs {
  std::string owner_label;                // the window that gets the bar
  std::vector<EditorWindowInfo> windows;  // in list order
  std::vector<RecentDocument> recents;    // newest first
  LanguageIndex language = kEnglish;
  bool outdated = false;  // the window runs an older editor build
};

BuiltMenu build_menu(const MenuInputs& inputs);

// "&" and the digit ((index + 1) mod 10), a space, then the text with "&" doubled.
std::string numbered_label(std::size_t index, std::string_view text);
// The document's name (with " (Ornel)" for a document stored in the web service), numbered.
std::string recent_label(const RecentDocument& document, std::size_t index);
// The title without a leading "Ornel PDF - ".
std::string_view window_item_title(std::string_view title);

// The window's page loaded another editor build than the current one. A missing state, an
// unusable lock or a missing build means not outdated.
bool window_outdated(Updates* updates, const std::string& label);

// The label of one of the eight editor tabs ("view.tab.annota"), none for any other id.
std::optional<std::string_view> view_tab_label(std::string_view id, LanguageIndex language);

// The item with this id anywhere in the bar, or null.
MenuItem* find_menu_item(MenuBar& bar, std::string_view id);
const MenuItem* find_menu_item(const MenuBar& bar, std::string_view id);

}  // namespace ornel
