/*
 * Finds menu entries by id through nested children, depth-first, and turns ampersand mnemonic
 * labels into GTK's underscore form.
 */
#include "host/menu.h"

namespace ornel::host {
namespace {

template <class Entries, class Entry>
Entry* find_in(Entries& entries, std::string_view id) {
  for (Entry& entry : entries) {
    // Submenus and empty ids never match, but their children are still searched. The first match
    // in pre-order wins.
    if (entry.kind != MenuEntryKind::Submenu && !entry.id.empty() && entry.id == id) return &entry;
    if (Entry* found = find_in<Entries, Entry>(entry.children, id)) return found;
  }
  return nullptr;
}

}  // namespace

const MenuEntry* find_menu_entry(const std::vector<MenuEntry>& entries, std::string_view id) {
  return find_in<const std::vector<MenuEntry>, const MenuEntry>(entries, id);
}

MenuEntry* find_menu_entry(std::vector<MenuEntry>& entries, std::string_view id) {
  return find_in<std::vector<MenuEntry>, MenuEntry>(entries, id);
}

// Example: "&Save && _x" becomes "_Save & __x". A lone ampersand marks the mnemonic, a doubled one
// is a literal, and an existing underscore is doubled.
std::string gtk_mnemonic_label(std::string_view label) {
  std::string out;
  out.reserve(label.size() + 4);
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out.push_back('&');
        ++i;
      } else {
        // A trailing lone ampersand also becomes an underscore.
        out.push_back('_');
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace ornel::host
