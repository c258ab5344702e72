// Menu bars and menus rendered from the host's menu model: mnemonics, accelerators, check
// items, enabled states; a click reports the item's id.
#include <cctype>

#include "host/gtk/gtk_app.h"

namespace ornel::host::gtk {
namespace {

// Per-item state of one activate handler, owned by the signal closure and freed with it. select
// marks a SelectAll entry, which runs select_all instead of reporting its id.
struct ClickData {
  MenuClick on_click;
  std::function<void()> select_all;
  std::string id;
  bool select = false;
};

// Object-data keys on a menu item: one for the click data, and one for a flag set while the
// program itself changes a check mark.
constexpr const char* kClickKey = "ornel-click";
constexpr const char* kBlockKey = "ornel-block";

void on_activate(GtkMenuItem* item, gpointer data) {
  // An activate emitted inside set_item_checked is the program's own change, not a click, so it is
  // dropped.
  if (g_object_get_data(G_OBJECT(item), kBlockKey) != nullptr) return;
  auto* click = static_cast<ClickData*>(data);
  if (click->select) {
    if (click->select_all) click->select_all();
    return;
  }
  // GTK has already flipped a check item's mark; the program's state decides it instead
  // (the page's panels, the window the bar belongs to), so the mark goes back.
  if (GTK_IS_CHECK_MENU_ITEM(item)) {
    // Clicking an unchecked item makes GTK set it active, and this call puts it back to inactive.
    // The handler for the id then decides whether to check it.
    set_item_checked(GTK_WIDGET(item),
                     gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) == FALSE);
  }
  if (click->on_click) click->on_click(click->id);
}

// Maps the key part of an accelerator to a GDK keyval. A letter becomes its lower-case key ("S"
// gives s), and the listed punctuation gets its named key. Other single characters go through
// Unicode, and longer names such as "F5" are looked up by name. 0 means no key.
guint keyval_of(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
      return gdk_unicode_to_keyval(
          static_cast<guint32>(std::tolower(static_cast<unsigned char>(c))));
    }
    switch (c) {
      case '+':
        return GDK_KEY_plus;
      case '-':
        return GDK_KEY_minus;
      case ',':
        return GDK_KEY_comma;
      case '.':
        return GDK_KEY_period;
      case '=':
        return GDK_KEY_equal;
      default:
        return gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c)));
    }
  }
  const guint named = gdk_keyval_from_name(std::string(key).c_str());
  return named == GDK_KEY_VoidSymbol ? 0 : named;
}

// Alt maps to GDK's MOD1 modifier.
GdkModifierType mods_of(const MenuAccelerator& accel) {
  guint mods = 0;
  if (accel.ctrl) mods |= GDK_CONTROL_MASK;
  if (accel.shift) mods |= GDK_SHIFT_MASK;
  if (accel.alt) mods |= GDK_MOD1_MASK;
  return static_cast<GdkModifierType>(mods);
}

// "Ctrl+Shift++" -> the accelerator shown beside a label.
std::optional<MenuAccelerator> parse_shortcut(std::string_view text) {
  MenuAccelerator accel;
  while (!text.empty()) {
    // The search starts at index 1 so that a part beginning with '+' is kept as the key. For
    // "Ctrl+Shift++" the parts are "Ctrl", then "Shift", then the remaining "+", which has no
    // later '+' and becomes the key.
    const auto plus = text.find('+', 1);
    std::string_view part = plus == std::string_view::npos ? text : text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view() : text.substr(plus + 1);
    if (part == "Ctrl") {
      accel.ctrl = true;
    } else if (part == "Shift") {
      accel.shift = true;
    } else if (part == "Alt") {
      accel.alt = true;
    } else {
      // Any part that is not a modifier is the key, and a later one replaces an earlier one.
      accel.key = std::string(part);
    }
  }
  // Text with only modifiers, such as "Ctrl+", gives no accelerator.
  if (accel.key.empty()) return std::nullopt;
  return accel;
}

// Declared ahead because make_menu and make_item call each other for submenus.
GtkWidget* make_item(const MenuEntry& entry, GtkAccelGroup* accel, const MenuClick& on_click,
                     const std::function<void()>& select_all,
                     std::map<std::string, GtkWidget*>& items);

// Appends one item per entry to the given shell, which is either a bar or a menu, and returns that
// shell.
GtkWidget* make_menu(const std::vector<MenuEntry>& entries, GtkAccelGroup* accel,
                     const MenuClick& on_click, const std::function<void()>& select_all,
                     std::map<std::string, GtkWidget*>& items, GtkWidget* shell) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = make_item(entry, accel, on_click, select_all, items);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
  return shell;
}

GtkWidget* make_item(const MenuEntry& entry, GtkAccelGroup* accel, const MenuClick& on_click,
                     const std::function<void()>& select_all,
                     std::map<std::string, GtkWidget*>& items) {
  // Separators get no click data and no id.
  if (entry.kind == MenuEntryKind::Separator) return gtk_separator_menu_item_new();
  std::string_view label = entry.label;
  std::optional<MenuAccelerator> shown;
  // Text after a tab is a shortcut shown beside the label, as in "Save\tCtrl+S"; it binds no key
  // by itself.
  if (const auto tab = label.find('\t'); tab != std::string_view::npos) {
    shown = parse_shortcut(label.substr(tab + 1));
    label = label.substr(0, tab);
  }
  const std::string mnemonic = gtk_mnemonic_label(label);
  GtkWidget* item = entry.kind == MenuEntryKind::Check
                        ? gtk_check_menu_item_new_with_mnemonic(mnemonic.c_str())
                        : gtk_menu_item_new_with_mnemonic(mnemonic.c_str());
  gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
  // A submenu item returns here, so it carries no click handler and its id is not added to items.
  if (entry.kind == MenuEntryKind::Submenu) {
    GtkWidget* sub = make_menu(entry.children, accel, on_click, select_all, items, gtk_menu_new());
    gtk_menu_set_accel_group(GTK_MENU(sub), accel);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    return item;
  }
  if (entry.kind == MenuEntryKind::Check) {
    // The initial mark is set before the activate handler is connected, so setting it reports no
    // click.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked ? TRUE : FALSE);
  }
  auto* data =
      new ClickData{on_click, select_all, entry.id, entry.kind == MenuEntryKind::SelectAll};
  // The closure's destroy notify deletes the ClickData when the handler is disconnected or the
  // item is finalized.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_activate), data,
      [](gpointer d, GClosure*) { delete static_cast<ClickData*>(d); }, GConnectFlags{});
  g_object_set_data(G_OBJECT(item), kClickKey, data);
  // A real key binding needs both the entry's accelerator and a group. Without a group, as in tray
  // menus, only the tab text is displayed, if there is any.
  if (entry.accelerator && accel != nullptr) {
    // An unknown key name gives 0, and then no accelerator is added.
    if (const guint key = keyval_of(entry.accelerator->key); key != 0) {
      gtk_widget_add_accelerator(item, "activate", accel, key, mods_of(*entry.accelerator),
                                 GTK_ACCEL_VISIBLE);
    }
  } else if (shown) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (GTK_IS_ACCEL_LABEL(child)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), keyval_of(shown->key), mods_of(*shown));
    }
  }
  // Items are registered by id for later enable and check updates, and a duplicate id keeps the
  // last item.
  if (!entry.id.empty()) items[entry.id] = item;
  return item;
}

}  // namespace

MenuBuild build_menu_bar(const MenuBarModel& model, GtkAccelGroup* accel, MenuClick on_click,
                         std::function<void()> select_all) {
  MenuBuild out;
  out.widget = make_menu(model.menus, accel, on_click, select_all, out.items, gtk_menu_bar_new());
  return out;
}

MenuBuild build_menu(const std::vector<MenuEntry>& entries, GtkAccelGroup* accel,
                     MenuClick on_click, std::function<void()> select_all) {
  MenuBuild out;
  out.widget = make_menu(entries, accel, on_click, select_all, out.items, gtk_menu_new());
  return out;
}

// The block flag is set around the change, so on_activate ignores the activate signal the change
// triggers.
void set_item_checked(GtkWidget* item, bool checked) {
  g_object_set_data(G_OBJECT(item), kBlockKey, GINT_TO_POINTER(1));
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked ? TRUE : FALSE);
  g_object_set_data(G_OBJECT(item), kBlockKey, nullptr);
}

}  // namespace ornel::host::gtk
