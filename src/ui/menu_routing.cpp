/*
 * Routes a menu command id for an editor window. handle_menu_command hands the work to the main
 * thread, where route tries each path in turn: it drops an open command while the window is signed
 * out, runs a clipboard or history item as an editing command on the window, sends an id the page
 * has registered to the page, runs an id found in kActions as a shell action, and sends anything
 * else to the page. run_action turns each MenuAction into a script evaluated in the window, a
 * desktop hook, a dialog or a window focus. The shared HandledCommands, Menus and Recents states
 * are read only through their locks, and each unavailable state or failed lock counts as "not
 * found".
 */
#include "ui/menu_routing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "core/json.h"
#include "core/log.h"
#include "core/strings.h"
#include "shell/desktop_command.h"
#include "shell/desktop_env.h"
#include "shell/desktop_hooks.h"
#include "shell/editor_window.h"
#include "shell/states.h"
#include "ui/host_menus.h"
#include "ui/menu_bar.h"
#include "ui/menu_state.h"
#include "ui/open_pdf_dialog.h"

namespace ornel {
namespace {

// Pairs a menu id with the command name passed to the window's editing_command.
struct EditingRow {
  std::string_view id;
  std::string_view command;
};

// The menu's clipboard and history items run the same editing command the keys would.
constexpr auto kEditing = std::to_array<EditingRow>({
    {"edit.cut", "Cut"},
    {"edit.copy", "Copy"},
    {"edit.paste", "Paste"},
    {"edit.undo", "Undo"},
    {"edit.redo", "Redo"},
});

// native_menu_action scans these rows in table order and returns the first one whose id matches
// exactly, or by prefix for a prefix row.
struct ActionRow {
  std::string_view id;  // the whole id, or the prefix when `prefix`
  bool prefix;
  MenuAction action;
};

// The three prefix rows carry a tail that run_action parses: a tab id, a window label after
// "window.focus.", or an index after "file.recent.". The two support ids share one action, and the
// part after "help.support." becomes the support kind.
constexpr auto kActions = std::to_array<ActionRow>({
    {"edit.find", false, MenuAction::Find},
    {"view.back", false, MenuAction::Back},
    {"view.forward", false, MenuAction::Forward},
    {"view.goToPage", false, MenuAction::GoToPage},
    {"view.tab.", true, MenuAction::Tab},
    {"help.update", false, MenuAction::Reload},
    {"window.quit", false, MenuAction::Quit},
    {"help.reset", false, MenuAction::Reset},
    {"help.about", false, MenuAction::About},
    {"file.openNew", false, MenuAction::OpenNew},
    {"file.openLocal", false, MenuAction::OpenLocal},
    {"window.close", false, MenuAction::CloseWindow},
    {"help.tutorials", false, MenuAction::Tutorials},
    {"edit.preferences", false, MenuAction::Preferences},
    {"window.mcpConsole", false, MenuAction::McpConsole},
    {"help.support.tecnica", false, MenuAction::Support},
    {"help.support.commerciale", false, MenuAction::Support},
    {"window.focus.", true, MenuAction::FocusWindow},
    {"file.recent.", true, MenuAction::Recent},
});

struct PromptRow {
  std::string_view key;
  Localized text;
};

// Keys of the object the page's prompt receives. The label keeps its literal {n}, because
// go_to_page_texts does not replace it.
constexpr auto kGoToPage = std::to_array<PromptRow>({
    {"title",
     {"Vai alla pagina", "Go to page", "Aller à la page", "Gehe zu Seite", "Ir a la página"}},
    {"label",
     {"Numero di pagina (1–{n})", "Page number (1–{n})", "Numéro de page (1–{n})",
      "Seitenzahl (1–{n})", "Número de página (1–{n})"}},
    {"ok", {"Vai", "Go", "Aller", "Los", "Ir"}},
    {"cancel", {"Annulla", "Cancel", "Annuler", "Abbrechen", "Cancelar"}},
});

// Title of the warning shown when a recent document's file is gone.
constexpr Localized kMissingTitle = {"Documento non più disponibile",
                                     "Document no longer available", "Document plus disponible",
                                     "Dokument nicht mehr verfügbar", "Documento ya no disponible"};

// {path} is replaced by missing_recent_text with the entry's id, which is the file path for a file
// entry.
constexpr Localized kMissingMessage = {
    "Il file non si trova più in:\n{path}\n\nPotrebbe essere stato spostato, rinominato o "
    "eliminato. La voce è stata tolta dai documenti recenti.",
    "The file is no longer at:\n{path}\n\nIt may have been moved, renamed or deleted. It has "
    "been removed from the recent documents.",
    "Le fichier ne se trouve plus ici :\n{path}\n\nIl a peut-être été déplacé, renommé ou "
    "supprimé. Il a été retiré des documents récents.",
    "Die Datei befindet sich nicht mehr hier:\n{path}\n\nSie wurde möglicherweise verschoben, "
    "umbenannt oder gelöscht. Sie wurde aus den zuletzt verwendeten Dokumenten entfernt.",
    "El archivo ya no está en:\n{path}\n\nEs posible que se haya movido, cambiado de nombre o "
    "eliminado. Se ha quitado de los documentos recientes.",
};

// A string literal for a script: JSON with "<" escaped, so no text can end the script early.
std::string script_literal(std::string_view text) {
  return replace_all(Json(std::string(text)).dump(), "<", "\\u003c");
}

// Forwards the id to the page through dispatch_desktop_command. The result is discarded, so a page
// that cannot be reached fails silently.
void to_page(host::Window& window, std::string_view id) {
  (void)dispatch_desktop_command(window, id);
}

// True only when the HandledCommands state exists, its lock is taken and the id is in the set.
// Otherwise the id falls through to the native table.
bool page_handles(host::App& app, std::string_view id) {
  auto* handled = app.state<HandledCommands>();
  if (handled == nullptr) return false;
  auto guard = handled->ids.lock();
  if (!guard) return false;
  return (*guard)->contains(std::string(id));
}

// True only when the window's Menus record holds signed_in as exactly false. An unknown signed_in,
// a missing record or a failed lock all count as signed in, so the command is not blocked.
bool signed_out(host::App& app, const std::string& label) {
  auto* menus = app.state<Menus>();
  if (menus == nullptr) return false;
  auto guard = menus->windows.lock();
  if (!guard) return false;
  const auto it = (*guard)->find(label);
  return it != (*guard)->end() && it->second.signed_in == false;
}

// An auxiliary window opened through its hook; an empty hook is logged as not available.
using WindowHook = std::function<std::expected<void, std::string>(host::App&)>;
// `what` builds the "not available" message for an empty hook. A hook that runs but returns an
// error is logged with that error under the menu id.
void run_window_hook(host::App& app, std::string_view id, const WindowHook& hook,
                     std::string_view what) {
  if (!hook) {
    log_menu_failure(id, std::string(what) + " non disponibile");
    return;
  }
  if (auto shown = hook(app); !shown) log_menu_failure(id, shown.error());
}

// Both callbacks capture `app` by reference, so the dialog may call them only while the app is
// alive.
OpenPdfActions open_pdf_actions(host::App& app) {
  OpenPdfActions actions;
  actions.open_path_in_window = [&app](const std::string& label, const fs::path& path) {
    return open_path_in_window(app, label, path);
  };
  actions.open_editor_window = [&app](const fs::path& path) {
    return open_editor_window(app, path);
  };
  return actions;
}

// `label` is the tail of a "window.focus." id. An empty or unknown label does nothing. The window
// is unminimized before focusing so that a minimized window comes to the front, and both results
// are ignored.
void focus_any_window(host::App& app, std::string_view label) {
  if (label.empty()) return;
  const host::WindowPtr window = app.window(label);
  if (!window) return;
  (void)window->unminimize();
  (void)window->focus();
}

// Resolves "file.recent.<n>" against the shared list. An Ornel entry goes to the page as
// "file.openOrnel:<id>", and only when the window exists. Any other entry's id is a file path: it
// opens in this window when the window is a listed editor window, and in a new editor window
// otherwise. Any status error takes the missing-file branch.
void open_recent(host::App& app, const std::string& label, host::Window* window,
                 std::string_view id) {
  const auto index = recent_index(id);
  if (!index) return;
  auto* recents = app.state<Recents>();
  if (recents == nullptr) return;
  std::optional<RecentDocument> entry;
  {
    // The entry is copied inside this block, so the Recents lock is released before any window or
    // dialog opens.
    auto guard = recents->list.lock();
    if (!guard) return;
    // An index past the end of the list leaves `entry` empty, so nothing happens.
    if (*index < (*guard)->size()) entry = (**guard)[*index];
  }
  if (!entry) return;
  if (entry->kind == RecentKind::Ornel) {
    if (window != nullptr) to_page(*window, "file.openOrnel:" + entry->id);
    return;
  }
  const fs::path path(entry->id);
  std::error_code ec;
  (void)fs::status(path, ec);
  if (!ec) {
    const auto windows = list_editor_windows(app);
    const bool listed = std::any_of(windows.begin(), windows.end(),
                                    [&](const EditorWindowInfo& w) { return w.label == label; });
    if (listed) {
      (void)open_path_in_window(app, label, path);
    } else {
      (void)open_editor_window(app, path);
    }
    return;
  }
  // The file is gone: the entry leaves the list, the file and every bar, then the user is told.
  std::optional<std::vector<RecentDocument>> copy;
  // The list is locked a second time. Every entry for the same document is removed, and the list
  // is copied so the file is written after the lock is released. If this lock fails, the file and
  // the menus stay as they were, but the warning is still shown.
  if (auto guard = recents->list.lock()) {
    remove_recent(**guard, *entry);
    copy = **guard;
  }
  if (copy) {
    if (const auto file = recents_path(desktop_data_dir())) {
      if (auto written = write_recents(*file, *copy); !written)
        log_menu_failure("recenti", written.error());
    }
    // The rebuild drops the entry from every window's Recent submenu.
    rebuild_menus(app);
  }
  const MissingRecentText text = missing_recent_text(entry->id, ui_language());
  host::MessageDialog dialog;
  dialog.title = text.title;
  dialog.message = text.message;
  dialog.kind = host::MessageKind::Warning;
  // The empty callback means nothing waits for the user's answer.
  app.show_message(std::move(dialog), {});
}

// `window` may be null, since route passes window.get(). Script actions then do nothing, and Tab
// returns early. Hook actions log instead of running when their hook is empty.
void run_action(host::App& app, const std::string& label, host::Window* window, std::string_view id,
                MenuAction action) {
  const DesktopHooks& hooks = desktop_hooks(app);
  auto eval = [window](const std::string& script) {
    if (window != nullptr) (void)window->eval_script(script);
  };
  switch (action) {
    case MenuAction::Find:
      return eval(navigation_script("find()"));
    case MenuAction::Back:
      return eval(navigation_script("back()"));
    case MenuAction::Forward:
      return eval(navigation_script("forward()"));
    case MenuAction::GoToPage:
      return eval(navigation_script("prompt(" + go_to_page_texts(ui_language()) + ")"));
    case MenuAction::Tab:
      if (window == nullptr) return;
      // The tab's page button is clicked first, and the id is then forwarded to the page as well.
      if (const auto script = tab_click_script(id, ui_language())) eval(*script);
      return to_page(*window, id);
    case MenuAction::Reload:
      return eval("window.location.reload();");
    case MenuAction::Quit:
      if (!hooks.quit_app) return log_menu_failure(id, "uscita non disponibile");
      return hooks.quit_app(app);
    case MenuAction::Reset:
      if (!hooks.confirm_reset) return log_menu_failure(id, "ripristino non disponibile");
      return hooks.confirm_reset(app);
    case MenuAction::About:
      if (!hooks.open_about_for_window) return log_menu_failure(id, kAboutUnavailable);
      if (auto shown = hooks.open_about_for_window(app, label); !shown)
        log_menu_failure("help.about", shown.error());
      return;
    case MenuAction::OpenNew:
      return show_open_pdf_dialog(app, std::nullopt, open_pdf_actions(app));
    case MenuAction::OpenLocal:
      return show_open_pdf_dialog(app, label, open_pdf_actions(app));
    case MenuAction::CloseWindow:
      if (window != nullptr) (void)window->request_close();
      return;
    case MenuAction::Tutorials:
      return run_window_hook(app, id, hooks.run_tutorials_window, "finestra tutorial");
    case MenuAction::Preferences:
      return run_window_hook(app, id, hooks.run_preferences_window, "finestra preferenze");
    case MenuAction::McpConsole:
      return run_window_hook(app, id, hooks.run_mcp_console_window, "console MCP");
    case MenuAction::Support: {
      if (!hooks.show_support_window)
        return log_menu_failure(id, "finestra assistenza non disponibile");
      // For example, "help.support.tecnica" gives the kind "tecnica".
      const std::string kind(id.substr(std::string_view("help.support.").size()));
      const std::string tag(id);
      // The task runs later on the main thread, so it captures copies of kind, label and the id,
      // and it looks the hook up again instead of keeping the reference read above.
      const bool posted = app.post_to_main([&app, kind, label, tag] {
        const auto& show = desktop_hooks(app).show_support_window;
        if (!show) return;
        if (auto shown = show(app, kind, label); !shown) log_menu_failure(tag, shown.error());
      });
      if (!posted) log_menu_failure(id, "main thread not running");
      return;
    }
    case MenuAction::FocusWindow:
      return focus_any_window(app, id.substr(std::string_view("window.focus.").size()));
    case MenuAction::Recent:
      return open_recent(app, label, window, id);
  }
}

// The order of the checks decides ownership. Editing ids go to the window before page_handles is
// asked, so the page cannot take the clipboard items. A page-registered id beats the native table,
// so the page can claim an id such as edit.find. An id found nowhere still reaches the page.
void route(host::App& app, const std::string& label, std::string_view id) {
  if (is_open_command(id) && signed_out(app, label)) return;
  const host::WindowPtr window = app.window(label);
  if (const auto editing = menu_editing_command(id)) {
    if (window) (void)window->editing_command(*editing);
    return;
  }
  if (page_handles(app, id)) {
    if (window) to_page(*window, id);
    return;
  }
  if (const auto action = native_menu_action(id))
    return run_action(app, label, window.get(), id, *action);
  if (window) to_page(*window, id);
}

}  // namespace

// Linear scan of the five editing rows; an exact match is required.
std::optional<std::string_view> menu_editing_command(std::string_view id) {
  for (const EditingRow& row : kEditing) {
    if (row.id == id) return row.command;
  }
  return std::nullopt;
}

// For example, "window.focus.x" matches its prefix row and gives FocusWindow, while an unknown
// "view.zoomIn" gives none and goes to the page.
std::optional<MenuAction> native_menu_action(std::string_view id) {
  // The placeholder of an empty Recent submenu is no document: the page gets it.
  if (id == "file.recent.empty") return std::nullopt;
  for (const ActionRow& row : kActions) {
    if (row.prefix ? id.starts_with(row.id) : id == row.id) return row.action;
  }
  return std::nullopt;
}

std::string navigation_script(std::string_view call) {
  // The leading test makes the script do nothing when the page has not defined the navigation
  // object. For example, "back()" gives "window.__ornelNav && window.__ornelNav.back();".
  return "window.__ornelNav && window.__ornelNav." + std::string(call) + ";";
}

std::string go_to_page_texts(LanguageIndex language) {
  Json texts = Json::object();  // keys sorted
  for (const PromptRow& row : kGoToPage)
    texts[std::string(row.key)] = std::string(localized(row.text, language));
  // "<" is escaped as in script_literal, because run_action places the text inside a script as the
  // argument of prompt(...).
  return replace_all(texts.dump(), "<", "\\u003c");
}

// None when view_tab_label knows no label for the id. Every "&" is removed and the label trimmed,
// and the script stops at the first button that matches.
std::optional<std::string> tab_click_script(std::string_view id, LanguageIndex language) {
  const auto label = view_tab_label(id, language);
  if (!label) return std::nullopt;
  const std::string text(trim_unicode(replace_all(*label, "&", "")));
  // toUpperCase on both sides: the page's own Unicode upper-casing decides the match.
  return "(function(){var wanted=" + script_literal(text) +
         ".toUpperCase();var buttons=document.querySelectorAll('button');"
         "for(var i=0;i<buttons.length;i++){var t=(buttons[i].textContent||'').trim()"
         ".toUpperCase();if(t===wanted){buttons[i].click();break;}}})();";
}

// Examples: "file.recent.3" and "file.recent.+3" give 3. "file.recent.", "file.recent.+",
// "file.recent.-1" and "file.recent.3a" give none, because the digits are empty, parsing fails or
// characters are left over. A number too large for size_t makes from_chars report an error, which
// also gives none.
std::optional<std::size_t> recent_index(std::string_view id) {
  constexpr std::string_view kPrefix = "file.recent.";
  if (!id.starts_with(kPrefix)) return std::nullopt;
  std::string_view digits = id.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void remove_recent(std::vector<RecentDocument>& list, const RecentDocument& entry) {
  // erase_if keeps the order of the remaining entries.
  std::erase_if(list, [&](const RecentDocument& r) { return r.same_document(entry); });
}

// The build string is copied out while the lock is held. A null state, a failed lock or a window
// with no reported build gives none.
std::optional<std::string> reported_editor_build(Updates* updates, const std::string& label) {
  if (updates == nullptr) return std::nullopt;
  auto data = updates->data.lock();
  if (!data) return std::nullopt;
  const auto it = (*data)->window_builds.find(label);
  if (it == (*data)->window_builds.end()) return std::nullopt;
  return it->second;
}

MissingRecentText missing_recent_text(std::string_view path, LanguageIndex language) {
  // Every "{path}" in the message is replaced.
  return {std::string(localized(kMissingTitle, language)),
          replace_all(localized(kMissingMessage, language), "{path}", path)};
}

void handle_menu_command(host::App& app, const std::string& label, std::string_view id) {
  // The label and id are copied into the task because it may run after this call returns. A false
  // result means the main thread is not running, and only a log line records it.
  if (!app.run_on_main([&app, label, id = std::string(id)] { route(app, label, id); }))
    log_menu_failure(id, "main thread not running");
}

}  // namespace ornel
