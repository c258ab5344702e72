/*
 * Fakes the shell items a command receives. shell_items_for_paths turns each UTF-8 path into an
 * absolute UTF-16 PathShellItem and wraps them in a ShellItemArray. Consumers see only display
 * names and the count and items of the array; every other query answers not implemented or empty.
 */
#include "frontend/shell_items.h"

#include <filesystem>

#include "com/text.h"

namespace ornel::frontend {

using namespace ornel::com;

namespace {
// Clears the out-pointer so a caller that ignores E_NOTIMPL reads null instead of garbage.
HRESULT none(void** ppv) {
  if (ppv != nullptr) *ppv = nullptr;
  return E_NOTIMPL;
}
}  // namespace

HRESULT PathShellItem::BindToHandler(IBindCtx*, const GUID*, const IID*, void** ppv) {
  return none(ppv);
}

HRESULT PathShellItem::GetParent(IShellItem** parent) {
  if (parent != nullptr) *parent = nullptr;
  return E_NOTIMPL;
}

HRESULT PathShellItem::GetDisplayName(SIGDN, LPWSTR* name) {
  if (!m_path) {
    if (name != nullptr) *name = nullptr;
    return E_FAIL;
  }
  // Every display-name form yields the same path; SHStrDupW allocates the copy, which the caller
  // frees.
  return SHStrDupW(m_path->c_str(), name);
}

HRESULT PathShellItem::GetAttributes(SFGAOF, SFGAOF* attributes) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = 0;
  return S_OK;
}

HRESULT PathShellItem::Compare(IShellItem*, DWORD, int*) { return E_NOTIMPL; }

HRESULT ShellItemArray::BindToHandler(IBindCtx*, const GUID*, const IID*, void** ppv) {
  return none(ppv);
}
HRESULT ShellItemArray::GetPropertyStore(std::int32_t, const IID*, void** ppv) { return none(ppv); }
HRESULT ShellItemArray::GetPropertyDescriptionList(const void*, const IID*, void** ppv) {
  return none(ppv);
}

HRESULT ShellItemArray::GetAttributes(std::int32_t, SFGAOF, SFGAOF* attributes) {
  if (attributes == nullptr) return E_POINTER;
  *attributes = 0;
  return S_OK;
}

HRESULT ShellItemArray::GetCount(DWORD* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<DWORD>(m_items.size());
  return S_OK;
}

HRESULT ShellItemArray::GetItemAt(DWORD index, IShellItem** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  if (index >= m_items.size()) return E_INVALIDARG;
  *item = ComPtr<IShellItem>(m_items[index]).detach();
  return S_OK;
}

HRESULT ShellItemArray::EnumItems(void** items) { return none(items); }

ComPtr<IShellItemArray> shell_items_for_paths(const std::vector<std::string>& paths) {
  std::vector<ComPtr<IShellItem>> items;
  for (const std::string& p : paths) {
    std::error_code ec;
    // A relative path is resolved against the current directory, e.g. "a.pdf" in /tmp becomes
    // "/tmp/a.pdf"; on error the text is used as given.
    const auto absolute = std::filesystem::absolute(p, ec);
    const std::string text = ec ? p : absolute.string();
    std::optional<std::u16string> wide = utf8_to_utf16(text);
    // A name that does not survive the UTF-8 round trip gets no path, so the item has no display
    // name.
    if (utf16_to_utf8(*wide) != text) wide.reset();
    // Each item is created once and adopted, so the array holds its only reference.
    items.push_back(ComPtr<IShellItem>::adopt(new PathShellItem(std::move(wide))));
  }
  return ComPtr<IShellItemArray>::adopt(new ShellItemArray(std::move(items)));
}

}  // namespace ornel::frontend
