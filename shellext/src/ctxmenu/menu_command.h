// The context-menu command: one entry, "Ornel Desktop", whose submenu (Open, Print, the
// product's web page, About) starts the desktop program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/shell.h"
#include "ctxmenu/ui_language.h"
#include "lib/module.h"

namespace ornel::shellext {

enum class MenuItemKind : std::uint8_t {
  Open = 0,
  Print = 1,
  Separator = 2,
  Online = 3,
  About = 4
};

inline constexpr std::array<MenuItemKind, 6> kSubmenu = {
    MenuItemKind::Open,   MenuItemKind::Print,     MenuItemKind::Separator,
    MenuItemKind::Online, MenuItemKind::Separator, MenuItemKind::About};

inline constexpr std::string_view kRootTitle = "Ornel Desktop";

// The title of a kind in a language; empty for a separator.
std::string_view menu_title(MenuItemKind kind, TitleLanguage language);

// The arguments after the program path for one start of the desktop program: the path of a
// selected file for Open, "--print" and the path for Print, "--online", "--about".
std::vector<std::string> desktop_arguments(MenuItemKind kind, const std::string& path);

class DesktopMenuCommand final : private ModuleObject,
                                 public com::ComObject<DesktopMenuCommand, com::IExplorerCommand> {
 public:
  com::HRESULT GetTitle(com::IShellItemArray* items, com::LPWSTR* title) override;
  com::HRESULT GetIcon(com::IShellItemArray* items, com::LPWSTR* icon) override;
  com::HRESULT GetToolTip(com::IShellItemArray* items, com::LPWSTR* tip) override;
  com::HRESULT GetCanonicalName(com::GUID* name) override;
  com::HRESULT GetState(com::IShellItemArray* items, com::BOOL ok_to_be_slow,
                        com::EXPCMDSTATE* state) override;
  com::HRESULT Invoke(com::IShellItemArray* items, com::IBindCtx* bind) override;
  com::HRESULT GetFlags(com::EXPCMDFLAGS* flags) override;
  com::HRESULT EnumSubCommands(com::IEnumExplorerCommand** commands) override;
};

class DesktopMenuItem final : private ModuleObject,
                              public com::ComObject<DesktopMenuItem, com::IExplorerCommand> {
 public:
  explicit DesktopMenuItem(MenuItemKind kind) : m_kind(kind) {}

  com::HRESULT GetTitle(com::IShellItemArray* items, com::LPWSTR* title) override;
  com::HRESULT GetIcon(com::IShellItemArray* items, com::LPWSTR* icon) override;
  com::HRESULT GetToolTip(com::IShellItemArray* items, com::LPWSTR* tip) override;
  com::HRESULT GetCanonicalName(com::GUID* name) override;
  com::HRESULT GetState(com::IShellItemArray* items, com::BOOL ok_to_be_slow,
                        com::EXPCMDSTATE* state) override;
  com::HRESULT Invoke(com::IShellItemArray* items, com::IBindCtx* bind) override;
  com::HRESULT GetFlags(com::EXPCMDFLAGS* flags) override;
  com::HRESULT EnumSubCommands(com::IEnumExplorerCommand** commands) override;

 private:
  com::HRESULT invoke(com::IShellItemArray* items);

  const MenuItemKind m_kind;
};

class MenuItemEnumerator final
    : private ModuleObject,
      public com::ComObject<MenuItemEnumerator, com::IEnumExplorerCommand> {
 public:
  MenuItemEnumerator(std::vector<com::ComPtr<com::IExplorerCommand>> items, std::uint32_t cursor)
      : m_items(std::move(items)), m_cursor(cursor) {}

  com::HRESULT Next(com::ULONG count, com::IExplorerCommand** commands,
                    com::ULONG* fetched) override;
  com::HRESULT Skip(com::ULONG count) override;
  com::HRESULT Reset() override;
  com::HRESULT Clone(com::IEnumExplorerCommand** copy) override;

 private:
  std::vector<com::ComPtr<com::IExplorerCommand>> m_items;
  std::uint32_t m_cursor;  // used by one thread at a time
};

}  // namespace ornel::shellext
