/*
 * Builds the frame around editor windows: the menu-bar colours and a check item at the end of the
 * Window menu. That item switches the shell extension's thumbnail log on and off. The switch lives
 * in a file key store found through the desktop environment; each read and write opens that store
 * anew, and a click flips it and shows the value read back.
 */
#include "shell/editor_frame.h"

#include <mutex>
#include <optional>

#include "platform/key_store.h"
#include "platform/menu_style.h"
#include "shell/desktop_env.h"

namespace ornel {
namespace {

// The position of the Window menu in the bar, counted from zero.
constexpr std::size_t kWindowMenuIndex = 3;

// None when the desktop environment gives no path for the key store; every caller then reports the
// switch as off or refuses to write it.
std::optional<platform::FileKeyStore> key_store() {
  const auto path = desktop_key_store_path();
  if (!path) return std::nullopt;
  return platform::FileKeyStore(*path);
}

}  // namespace

ThumbnailLogging read_thumbnail_logging() {
  if (auto store = key_store()) return read_thumbnail_logging(*store);
  return {thumbnail_log_path(), false};
}

std::expected<ThumbnailLogging, std::string> write_thumbnail_logging(bool on) {
  auto store = key_store();
  if (!store) {
    return std::unexpected("registro " + std::string(platform::kProgramKey) + ": " +
                           std::string(kNoDataFolder));
  }
  return write_thumbnail_logging(*store, on);
}

void append_frame_items(host::MenuBarModel& bar, bool logging_on, LanguageIndex language) {
  if (bar.menus.empty()) return;
  // Example: in a bar of two menus the item goes into menu 1, the last one, because the index is
  // clamped to size - 1.
  host::MenuEntry& menu = bar.menus[std::min(kWindowMenuIndex, bar.menus.size() - 1)];
  host::MenuEntry separator;
  separator.kind = host::MenuEntryKind::Separator;
  menu.children.push_back(separator);
  host::MenuEntry toggle;
  toggle.kind = host::MenuEntryKind::Check;
  toggle.id = std::string(kThumbnailLoggingItem);
  // A label of its own: "&" in it is a literal ampersand, not a mnemonic.
  std::string label;
  for (char c : thumbnail_logging_label(language)) {
    // Each '&' is doubled, so "A & B" becomes "A && B" and the menu shows it as a literal
    // ampersand.
    if (c == '&') label += '&';
    label += c;
  }
  toggle.label = std::move(label);
  toggle.checked = logging_on;
  menu.children.push_back(std::move(toggle));
}

bool handle_frame_menu_item(host::App& app, const std::string& label, std::string_view id) {
  if (id != kThumbnailLoggingItem) return false;
  const ThumbnailLogging before = read_thumbnail_logging();
  // The toggle starts from the state just read, not from the item's checked mark, so a mark that
  // has gone stale cannot flip the switch the wrong way.
  auto after = write_thumbnail_logging(!before.on);
  const bool shown = after ? after->on : before.on;
  if (host::WindowPtr window = app.window(label)) {
    (void)window->set_menu_item_checked(kThumbnailLoggingItem, shown);
  }
  // True even when the window is gone, because the item was this module's to handle.
  return true;
}

void apply_frame_style() {
  static std::once_flag once;
  // call_once lets windows on different threads race safely; the style is applied at most once,
  // and its result is ignored.
  std::call_once(once, [] {
    (void)platform::apply_menu_bar_style(platform::MenuBarColours{
        .background = {248, 249, 250},
        .hover = {233, 236, 239},
        .text = {33, 37, 41},
        .grey_text = {173, 181, 189},
        .border = {222, 226, 230},
    });
  });
}

}  // namespace ornel
