// Menus as plain data: a window's menu bar and the tray menu. The backend renders them and
// reports a click by the item's id.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ornel::host {

// A key combination bound to an item: modifiers and one key ("O", ",", "-", "0", "Left").
struct MenuAccelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::string key;
  bool operator==(const MenuAccelerator&) const = default;
};

enum class MenuEntryKind {
  Item,       // id, label, enabled, optional accelerator
  Check,      // id, label, enabled, checked
  SelectAll,  // selects all in the focused control; no id
  Separator,
  Submenu,  // label and children
};

struct MenuEntry {
  MenuEntryKind kind = MenuEntryKind::Item;
  std::string id;
  // "&" marks the mnemonic, "&&" is a literal "&". A tab separates a shortcut that is only
  // shown beside the label ("Zoom &In\tCtrl++"); no key is bound for it.
  std::string label;
  std::optional<MenuAccelerator> accelerator;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuEntry> children;
  bool operator==(const MenuEntry&) const = default;
};

// Top-level entries, each a submenu.
struct MenuBarModel {
  std::vector<MenuEntry> menus;
  bool operator==(const MenuBarModel&) const = default;
};

// The entry with this id anywhere in the entries, or null.
const MenuEntry* find_menu_entry(const std::vector<MenuEntry>& entries, std::string_view id);
MenuEntry* find_menu_entry(std::vector<MenuEntry>& entries, std::string_view id);

// The label in GTK's mnemonic form: "&x" becomes "_x", "&&" a literal "&", "_" doubled.
std::string gtk_mnemonic_label(std::string_view label);

}  // namespace ornel::host
