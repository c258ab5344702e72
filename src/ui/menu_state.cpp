/*
 * Parses a page's menu-state report, stores it in a window's WindowMenu record, and turns that
 * record into enabled and checked states on a bar through MenuItemControl. menu_item_enabled holds
 * the rules, and apply_menu_state walks the record's items and check_items with them, stopping at
 * the first error. rebuild_menus builds a fresh bar for each editor window, assigns it, copies its
 * tables into the shared Menus record under that lock, then applies the stored flags again.
 * MenuBarModelControl makes the same calls on an in-memory bar.
 */
#include "ui/menu_state.h"

#include <array>

#include "core/log.h"
#include "shell/states.h"

namespace ornel {
namespace {

// The order here is the array form's order and assign's slot numbers: slots 0–3 are plain booleans
// and slots 4–6 are optional.
constexpr std::array<std::string_view, 7> kUpdateKeys = {
    "has_doc", "is_dirty", "can_undo", "can_redo", "can_cut", "can_copy", "can_paste"};

// Any JSON value that none of the tests match, which here is an object, is reported as "map".
std::string type_name(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "sequence";
  return "map";
}

std::expected<bool, std::string> read_bool(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected("invalid type: " + type_name(v) + ", expected a boolean");
}

// null gives an empty optional, so a clipboard flag can be left unset explicitly.
std::expected<std::optional<bool>, std::string> read_opt_bool(const Json& v) {
  if (v.is_null()) return std::optional<bool>();
  auto b = read_bool(v);
  if (!b) return std::unexpected(b.error());
  return std::optional<bool>(*b);
}

// One slot of the record, from whichever form the value came in.
std::expected<void, std::string> assign(MenuStateUpdate& u, std::size_t slot, const Json& v) {
  // Slots 0–3 reject null. Callers pass only slots below seven, because the array length and the
  // key loop are both capped at kUpdateKeys.
  if (slot < 4) {
    auto b = read_bool(v);
    if (!b) return std::unexpected(b.error());
    bool* fields[] = {&u.has_doc, &u.is_dirty, &u.can_undo, &u.can_redo};
    *fields[slot] = *b;
  } else {
    auto b = read_opt_bool(v);
    if (!b) return std::unexpected(b.error());
    std::optional<bool>* fields[] = {&u.can_cut, &u.can_copy, &u.can_paste};
    *fields[slot - 4] = *b;
  }
  return {};
}

}  // namespace

// Array form: 2 to 7 values, with missing trailing slots keeping their defaults. For example,
// [true,false] gives has_doc true with every other flag false or unset, and [true] fails with
// "invalid length 1". Object form: keys are checked in kUpdateKeys order, so the first bad or
// missing required key decides the error; unknown keys are ignored.
std::expected<MenuStateUpdate, std::string> parse_menu_state_update(const Json& value) {
  MenuStateUpdate u;
  if (value.is_array()) {
    if (value.size() < 2 || value.size() > kUpdateKeys.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) +
                             ", expected struct MenuStateUpdate");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto r = assign(u, i, value[i]); !r) return std::unexpected(r.error());
    }
    return u;
  }
  if (!value.is_object()) {
    return std::unexpected("invalid type: " + type_name(value) +
                           ", expected struct MenuStateUpdate");
  }
  for (std::size_t i = 0; i < kUpdateKeys.size(); ++i) {
    const auto it = value.find(std::string(kUpdateKeys[i]));
    if (it == value.end()) {
      if (i < 2) return std::unexpected("missing field `" + std::string(kUpdateKeys[i]) + "`");
      continue;
    }
    if (auto r = assign(u, i, *it); !r) return std::unexpected(r.error());
  }
  return u;
}

void store_menu_state(WindowMenu& menu, const MenuStateUpdate& update) {
  menu.has_document = update.has_doc;
  menu.is_dirty = update.is_dirty;
  menu.can_undo = update.can_undo;
  menu.can_redo = update.can_redo;
  // For example, has_doc true with can_copy null stores can_copy as true.
  menu.can_cut = update.can_cut.value_or(update.has_doc);
  menu.can_copy = update.can_copy.value_or(update.has_doc);
  menu.can_paste = update.can_paste.value_or(update.has_doc);
}

// Clears every flag so that nothing from the previous page stays enabled. An unknown signed_in
// counts as signed in for menu_item_enabled, while false disables open commands and makes route
// drop them.
void reset_window_menu_for_load(WindowMenu& menu, std::string_view url_path) {
  menu.left_pane.reset();
  menu.properties.reset();
  menu.can_undo = menu.can_redo = menu.can_cut = menu.can_copy = menu.can_paste = false;
  menu.has_document = menu.is_dirty = menu.text_focus = false;
  if (url_path.starts_with("/editor")) {
    menu.signed_in.reset();
  } else {
    menu.signed_in = false;
  }
}

bool is_open_command(std::string_view id) {
  if (id == "file.openLocal" || id == "file.openOrnel" || id == "file.openNew") return true;
  // The Recent submenu's placeholder is not an open command.
  return id.starts_with("file.recent.") && id != "file.recent.empty";
}

// An unknown signed_in counts as true. Open commands depend on sign-in alone; save needs a
// document and unsaved changes; the document commands need a document. Editing items are enabled
// by text focus even without a document, so text_focus true with has_document false still enables
// edit.paste.
std::optional<bool> menu_item_enabled(const WindowMenu& menu, std::string_view id) {
  const bool signed_in = menu.signed_in.value_or(true);
  const bool ready = signed_in && menu.has_document;
  if (is_open_command(id)) return signed_in;
  if (id == "file.save") return ready && menu.is_dirty;
  static constexpr std::array<std::string_view, 11> kDocumentCommands = {
      "file.saveAs",  "file.print",  "file.close",   "edit.find",    "view.goToPage", "view.back",
      "view.forward", "view.zoomIn", "view.zoomOut", "view.fitPage", "view.fitWidth"};
  for (auto doc_id : kDocumentCommands) {
    if (id == doc_id) return ready;
  }
  struct Editing {
    std::string_view id;
    bool WindowMenu::*flag;
  };
  static constexpr std::array<Editing, 5> kEditing = {{{"edit.undo", &WindowMenu::can_undo},
                                                       {"edit.redo", &WindowMenu::can_redo},
                                                       {"edit.cut", &WindowMenu::can_cut},
                                                       {"edit.copy", &WindowMenu::can_copy},
                                                       {"edit.paste", &WindowMenu::can_paste}}};
  for (const auto& e : kEditing) {
    if (id == e.id) return menu.text_focus || (ready && menu.*e.flag);
  }
  return std::nullopt;
}

std::expected<void, std::string> apply_menu_state(const WindowMenu& menu,
                                                  MenuItemControl& control) {
  // Items with no rule keep their built state. An error returns at once, and items already set
  // stay changed.
  for (const auto& [id, item] : menu.items) {
    const auto enabled = menu_item_enabled(menu, id);
    if (!enabled) continue;
    if (auto r = control.set_enabled(item, *enabled); !r) return r;
  }
  for (const auto& id : menu.check_items) {
    bool checked = false;
    // Check ids other than these two are set unchecked, and an unknown panel state also reads as
    // unchecked.
    if (id == "view.toggleLeftPane") checked = menu.left_pane.value_or(false);
    if (id == "view.toggleProperties") checked = menu.properties.value_or(false);
    if (auto r = control.set_checked(id, checked); !r) return r;
  }
  return {};
}

std::expected<void, std::string> MenuBarModelControl::set_enabled(std::string_view item,
                                                                  bool enabled) {
  MenuItem* found = find_menu_item(m_bar, item);
  if (found == nullptr) return std::unexpected("no menu item " + std::string(item));
  found->enabled = enabled;
  return {};
}

std::expected<void, std::string> MenuBarModelControl::set_checked(std::string_view item,
                                                                  bool checked) {
  MenuItem* found = find_menu_item(m_bar, item);
  // Also fails for an item that exists but is not a check item, and leaves it unchanged.
  if (found == nullptr || found->kind != MenuItemKind::Check)
    return std::unexpected("no check item " + std::string(item));
  found->checked = checked;
  return {};
}

void adopt_menu_tables(WindowMenu& menu, const BuiltMenu& built) {
  // Replaces the previous tables entirely, with each item keyed and valued by its own id.
  menu.items.clear();
  for (const auto& id : built.items) menu.items.emplace(id, id);
  menu.check_items = std::set<std::string>(built.checks.begin(), built.checks.end());
}

void rebuild_menus(MenuWindows& windows, const StateRegistry& states, LanguageIndex language) {
  const std::vector<EditorWindowInfo> list = windows.editor_windows();
  std::vector<RecentDocument> recents;
  if (auto* state = states.find<Recents>()) {
    // The recents are copied once under the lock, so no lock is held while the bars are built.
    if (auto locked = state->list.lock()) recents = **locked;
  }
  auto* updates = states.find<Updates>();
  auto* menus = states.find<Menus>();
  for (const auto& window : list) {
    // The list was taken before the loop, so each window is checked again just before use.
    if (!windows.window_exists(window.label)) continue;  // closed meanwhile
    MenuInputs inputs{window.label, list, recents, language,
                      window_outdated(updates, window.label)};
    const BuiltMenu built = build_menu(inputs);
    if (auto assigned = windows.set_menu(window.label, built.bar); !assigned) {
      log_menu_failure("assegnazione", assigned.error());
      continue;
    }
    if (menus == nullptr) continue;
    auto locked = menus->windows.lock();
    if (!locked) continue;
    // operator[] creates the record for a window that has none yet. The result of apply_menu_state
    // is ignored here.
    WindowMenu& record = (**locked)[window.label];
    adopt_menu_tables(record, built);
    if (MenuItemControl* control = windows.menu_control(window.label))
      (void)apply_menu_state(record, *control);
  }
}

}  // namespace ornel
