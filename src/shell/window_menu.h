// The per-window record of the Menus state: the window's menu items and the flags that
// the editor page reports.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace ornel {

struct WindowMenu {
  // Menu command id -> item of the window's menu bar (the menu model's item id), and the
  // ids of its check items. Filled by the menu code when it builds the bar.
  std::map<std::string, std::string> items;
  std::set<std::string> check_items;

  // Page-reported flags: unset means not yet known.
  std::optional<bool> left_pane;
  std::optional<bool> properties;
  std::optional<bool> signed_in;
  bool can_undo = false;
  bool can_redo = false;
  bool can_cut = false;
  bool can_copy = false;
  bool can_paste = false;
  bool has_document = false;
  bool is_dirty = false;
  bool text_focus = false;
};

}  // namespace ornel
