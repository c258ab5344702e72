// Where a menu command of an editor window goes: nothing (an open command while signed
// out), a WebKit editing command on the window's webview, the page (the DOM event
// "ornel-desktop-command"), or an action of the shell itself. Reached from the menu
// listener and from the page's run_menu_command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/language.h"
#include "host/app.h"
#include "shell/recents.h"

namespace ornel {

struct Updates;

// The editing command the five clipboard and history items run on the webview ("Copy" for
// "edit.copy"); none for any other id.
std::optional<std::string_view> menu_editing_command(std::string_view id);

// The shell's own actions, by id or by prefix ("view.tab.", "window.focus.",
// "file.recent."); none for an id the page performs.
enum class MenuAction {
  Find,
  Back,
  Forward,
  GoToPage,
  Tab,
  Reload,
  Quit,
  Reset,
  About,
  OpenNew,
  OpenLocal,
  CloseWindow,
  Tutorials,
  Preferences,
  McpConsole,
  Support,
  FocusWindow,
  Recent,
};
std::optional<MenuAction> native_menu_action(std::string_view id);

// "window.__ornelNav && window.__ornelNav." + call + ";".
std::string navigation_script(std::string_view call);
// The go-to-page texts of the UI language as the page's prompt takes them (compact JSON,
// keys sorted: cancel, label, ok, title).
std::string go_to_page_texts(LanguageIndex language);
// Clicks the first page button whose trimmed, upper-cased text is the tab's label without
// "&", trimmed and upper-cased; none for an id that is not one of the eight tabs.
std::optional<std::string> tab_click_script(std::string_view id, LanguageIndex language);

// The index of "file.recent.<n>": decimal digits with an optional leading "+", fitting a
// machine word; none for anything else.
std::optional<std::size_t> recent_index(std::string_view id);
// Removes every entry of the same document (kind and id), keeping the others' order.
void remove_recent(std::vector<RecentDocument>& list, const RecentDocument& entry);

// The editor build the window's page reported; none when it reported none or the lock is
// unusable. For the About window of an editor window.
std::optional<std::string> reported_editor_build(Updates* updates, const std::string& label);

// The warning for a recent document whose file is gone.
struct MissingRecentText {
  std::string title;
  std::string message;
};
MissingRecentText missing_recent_text(std::string_view path, LanguageIndex language);

// Runs a menu command for the editor window `label`. Callable from any thread: the work is
// done on the main thread (posted there from any other) and never waits for a dialog or a
// window. Failures are logged ("voce di menu <tag>: ...") or ignored, never returned.
void handle_menu_command(host::App& app, const std::string& label, std::string_view id);

}  // namespace ornel
