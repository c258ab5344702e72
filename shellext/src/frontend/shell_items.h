// Shell items for the files a file manager hands to a command, as the shell would pass them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/shell.h"

namespace ornel::frontend {

// A file-system item: its display name in every form is its path. An item without a path
// (one whose name cannot be written in UTF-16) has no display name, like a virtual item.
class PathShellItem final : public com::ComObject<PathShellItem, com::IShellItem> {
 public:
  explicit PathShellItem(std::optional<std::u16string> path) : m_path(std::move(path)) {}

  com::HRESULT BindToHandler(com::IBindCtx*, const com::GUID*, const com::IID*,
                             void** ppv) override;
  com::HRESULT GetParent(com::IShellItem** parent) override;
  com::HRESULT GetDisplayName(com::SIGDN form, com::LPWSTR* name) override;
  com::HRESULT GetAttributes(com::SFGAOF mask, com::SFGAOF* attributes) override;
  com::HRESULT Compare(com::IShellItem* other, com::DWORD hint, int* order) override;

 private:
  std::optional<std::u16string> m_path;
};

class ShellItemArray final : public com::ComObject<ShellItemArray, com::IShellItemArray> {
 public:
  explicit ShellItemArray(std::vector<com::ComPtr<com::IShellItem>> items)
      : m_items(std::move(items)) {}

  com::HRESULT BindToHandler(com::IBindCtx*, const com::GUID*, const com::IID*,
                             void** ppv) override;
  com::HRESULT GetPropertyStore(std::int32_t, const com::IID*, void** ppv) override;
  com::HRESULT GetPropertyDescriptionList(const void*, const com::IID*, void** ppv) override;
  com::HRESULT GetAttributes(std::int32_t, com::SFGAOF, com::SFGAOF* attributes) override;
  com::HRESULT GetCount(com::DWORD* count) override;
  com::HRESULT GetItemAt(com::DWORD index, com::IShellItem** item) override;
  com::HRESULT EnumItems(void** items) override;

 private:
  std::vector<com::ComPtr<com::IShellItem>> m_items;
};

// The selection of `paths` (UTF-8), each made absolute.
com::ComPtr<com::IShellItemArray> shell_items_for_paths(const std::vector<std::string>& paths);

}  // namespace ornel::frontend
