/*
 * Provides the context-menu command and its submenu for the desktop program. The root command only
 * has a title, an icon and subcommands: EnumSubCommands builds one DesktopMenuItem per kSubmenu
 * entry and wraps them in a MenuItemEnumerator. Invoking an item locates the program with
 * find_desktop_exe and starts it detached. Open and Print start it once per selected path; the
 * other items start it once. Titles are looked up by item kind and the user's language.
 */
#include "ctxmenu/menu_command.h"

#include "com/text.h"
#include "ctxmenu/desktop_exe.h"
#include "ctxmenu/launch.h"

namespace ornel::shellext {
namespace {

using namespace ornel::com;

using Titles = std::array<std::string_view, 5>;  // it, en, fr, de, es

// Each array is indexed by the numeric TitleLanguage value, so the order must stay as listed in
// Titles.
constexpr Titles kOpenTitles = {"Apri", "Open", "Ouvrir", "Öffnen", "Abrir"};
constexpr Titles kPrintTitles = {"Stampa...", "Print...", "Imprimer...", "Drucken...",
                                 "Imprimir..."};
constexpr std::string_view kOnline = "Ornel... ↗";
constexpr Titles kOnlineTitles = {kOnline, kOnline, kOnline, kOnline, kOnline};
constexpr Titles kAboutTitles = {"Informazioni...", "About...", "À propos...", "Info...",
                                 "Acerca de..."};

// The file-system paths of the selection, in its order; items without one are left out.
std::vector<std::string> selected_paths(IShellItemArray* items) {
  std::vector<std::string> paths;
  if (items == nullptr) return paths;
  DWORD count = 0;
  if (FAILED(items->GetCount(&count))) return paths;
  for (DWORD i = 0; i < count; ++i) {
    ComPtr<IShellItem> item;
    // put() releases the item of the previous iteration before GetItemAt writes the next one.
    if (FAILED(items->GetItemAt(i, item.put())) || !item) continue;
    LPWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || name == nullptr) continue;
    auto path = utf16_to_utf8(name);
    // Freed before the conversion result is checked, so a failed conversion leaks nothing.
    CoTaskMemFree(name);
    if (!path || path->empty()) continue;
    paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace

std::string_view menu_title(MenuItemKind kind, TitleLanguage language) {
  // Valid only while TitleLanguage values stay within the five array slots.
  const auto i = static_cast<std::size_t>(language);
  switch (kind) {
    case MenuItemKind::Open:
      return kOpenTitles[i];
    case MenuItemKind::Print:
      return kPrintTitles[i];
    case MenuItemKind::Online:
      return kOnlineTitles[i];
    case MenuItemKind::About:
      return kAboutTitles[i];
    case MenuItemKind::Separator:
      break;
  }
  // A separator has no title and gets an empty view.
  return {};
}

// Only Open and Print use `path`; Online and About ignore it, and a separator gets no arguments.
std::vector<std::string> desktop_arguments(MenuItemKind kind, const std::string& path) {
  switch (kind) {
    case MenuItemKind::Open:
      return {path};
    case MenuItemKind::Print:
      return {"--print", path};
    case MenuItemKind::Online:
      return {"--online"};
    case MenuItemKind::About:
      return {"--about"};
    case MenuItemKind::Separator:
      break;
  }
  return {};
}

// --- the root command ---

HRESULT DesktopMenuCommand::GetTitle(IShellItemArray*, LPWSTR* title) {
  return guarded("", E_UNEXPECTED, [&] { return co_task_string(kRootTitle, title); });
}

HRESULT DesktopMenuCommand::GetIcon(IShellItemArray*, LPWSTR* icon) {
  if (icon == nullptr) return E_POINTER;
  *icon = nullptr;
  return guarded("", E_UNEXPECTED, [&] {
    const auto module = module_path();
    const auto exe = module ? find_desktop_exe(*module) : std::nullopt;
    if (!exe) return E_FAIL;
    // The icon location is the program file with icon index 0, in "path,index" form.
    return co_task_string(exe->string() + ",0", icon);
  });
}

HRESULT DesktopMenuCommand::GetToolTip(IShellItemArray*, LPWSTR*) { return E_NOTIMPL; }

// The root reports the class's own CLSID as its canonical name.
HRESULT DesktopMenuCommand::GetCanonicalName(GUID* name) {
  if (name == nullptr) return E_POINTER;
  *name = kMenuCommandClsid;
  return S_OK;
}

HRESULT DesktopMenuCommand::GetState(IShellItemArray*, BOOL, EXPCMDSTATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = ECS_ENABLED;
  return S_OK;
}

// Does nothing, because the flags send the shell to the subcommands.
HRESULT DesktopMenuCommand::Invoke(IShellItemArray*, IBindCtx*) { return S_OK; }

HRESULT DesktopMenuCommand::GetFlags(EXPCMDFLAGS* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = ECF_HASSUBCOMMANDS;
  return S_OK;
}

HRESULT DesktopMenuCommand::EnumSubCommands(IEnumExplorerCommand** commands) {
  if (commands == nullptr) return E_POINTER;
  *commands = nullptr;
  return guarded("", E_UNEXPECTED, [&] {
    std::vector<ComPtr<IExplorerCommand>> items;
    items.reserve(kSubmenu.size());
    for (const MenuItemKind kind : kSubmenu) {
      auto item = ComPtr<DesktopMenuItem>::adopt(new DesktopMenuItem(kind));
      // as() adds the enumerator's own reference; `item` releases its reference at the end of the
      // iteration.
      items.push_back(item.as<IExplorerCommand>());
    }
    auto enumerator =
        ComPtr<MenuItemEnumerator>::adopt(new MenuItemEnumerator(std::move(items), 0));
    // The caller gets the enumerator's reference through QueryInterface; the local holder releases
    // its own when the lambda returns.
    return enumerator->QueryInterface(&IEnumExplorerCommand::iid,
                                      reinterpret_cast<void**>(commands));
  });
}

// --- the submenu items ---

HRESULT DesktopMenuItem::GetTitle(IShellItemArray*, LPWSTR* title) {
  // A separator has no title, since GetFlags marks it as a separator.
  if (m_kind == MenuItemKind::Separator) return E_NOTIMPL;
  return guarded("", E_UNEXPECTED,
                 [&] { return co_task_string(menu_title(m_kind, user_title_language()), title); });
}

HRESULT DesktopMenuItem::GetIcon(IShellItemArray*, LPWSTR*) { return E_NOTIMPL; }

HRESULT DesktopMenuItem::GetToolTip(IShellItemArray*, LPWSTR*) { return E_NOTIMPL; }

HRESULT DesktopMenuItem::GetCanonicalName(GUID* name) {
  if (name == nullptr) return E_POINTER;
  *name = GUID_NULL;
  return S_OK;
}

HRESULT DesktopMenuItem::GetState(IShellItemArray*, BOOL, EXPCMDSTATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = ECS_ENABLED;
  return S_OK;
}

HRESULT DesktopMenuItem::Invoke(IShellItemArray* items, IBindCtx*) {
  return guarded("ctxmenu: PANIC in Invoke", E_FAIL, [&] { return invoke(items); });
}

HRESULT DesktopMenuItem::invoke(IShellItemArray* items) {
  if (m_kind == MenuItemKind::Separator) return S_OK;
  const auto module = module_path();
  const auto exe = module ? find_desktop_exe(*module) : std::nullopt;
  if (!exe) {
    thumb_log("ctxmenu: eseguibile non trovato accanto alla DLL");
    return E_FAIL;
  }
  // There is no foreground lock to lift here: the desktop program raises its own window.
  std::vector<std::string> targets;
  // One launch per selected path: an empty selection, or one with no file-system paths, starts
  // nothing.
  if (m_kind == MenuItemKind::Open || m_kind == MenuItemKind::Print) {
    targets = selected_paths(items);
  } else {
    // A single empty target makes the loop run once; its path is ignored by desktop_arguments.
    targets.emplace_back();
  }
  for (const std::string& target : targets) {
    auto started = start_detached(*exe, desktop_arguments(m_kind, target));
    // A failed start is only logged: later targets are still tried and Invoke still returns S_OK.
    if (!started) thumb_log("ctxmenu: avvio fallito (" + std::to_string(started.error()) + ")");
  }
  return S_OK;
}

HRESULT DesktopMenuItem::GetFlags(EXPCMDFLAGS* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = m_kind == MenuItemKind::Separator ? ECF_ISSEPARATOR : ECF_DEFAULT;
  return S_OK;
}

HRESULT DesktopMenuItem::EnumSubCommands(IEnumExplorerCommand** commands) {
  // Items never have a submenu of their own.
  if (commands != nullptr) *commands = nullptr;
  return E_FAIL;
}

// --- the enumerator ---

HRESULT MenuItemEnumerator::Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) {
  if (commands == nullptr) return E_POINTER;
  ULONG copied = 0;
  while (copied < count && m_cursor < m_items.size()) {
    // The temporary copy adds a reference and detach hands it to the caller, while the list keeps
    // its own.
    commands[copied] = ComPtr<IExplorerCommand>(m_items[m_cursor]).detach();
    ++copied;
    ++m_cursor;
  }
  if (fetched != nullptr) *fetched = copied;
  // S_FALSE when the list ran out before `count`; a count of 0 gives S_OK with nothing copied.
  return copied == count ? S_OK : S_FALSE;
}

HRESULT MenuItemEnumerator::Skip(ULONG count) {
  // Adding in 64 bits keeps a large `count` from wrapping: with 5 items and the cursor at 3,
  // skipping ULONG_MAX leaves the cursor at 5.
  const auto size = static_cast<std::uint64_t>(m_items.size());
  m_cursor =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(size, std::uint64_t{m_cursor} + count));
  return S_OK;
}

HRESULT MenuItemEnumerator::Reset() {
  m_cursor = 0;
  return S_OK;
}

HRESULT MenuItemEnumerator::Clone(IEnumExplorerCommand** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  return guarded("", E_UNEXPECTED, [&] {
    // Copying the vector shares every item, and the clone then moves its cursor on its own,
    // starting at the same place as the original.
    auto clone = ComPtr<MenuItemEnumerator>::adopt(new MenuItemEnumerator(m_items, m_cursor));
    return clone->QueryInterface(&IEnumExplorerCommand::iid, reinterpret_cast<void**>(copy));
  });
}

}  // namespace ornel::shellext
