// Our own minimal declarations of the shell interfaces the extension implements and uses:
// shell items, the thumbnail provider and its initialisers, explorer commands.
#pragma once

#include "com/com.h"
#include "com/gdi.h"

namespace ornel::com {

struct IBindCtx;  // passed through, never used

using SFGAOF = ULONG;

enum SIGDN : std::int32_t {
  SIGDN_NORMALDISPLAY = 0,
  SIGDN_FILESYSPATH = static_cast<std::int32_t>(0x80058000u),
};

// Destructors are protected so an interface pointer is never deleted directly; objects go away
// only through Release.
struct IShellItem : IUnknown {
  static constexpr IID iid = {
      0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
  virtual HRESULT BindToHandler(IBindCtx* bind, const GUID* handler, const IID* riid,
                                void** ppv) = 0;
  virtual HRESULT GetParent(IShellItem** parent) = 0;
  // The name is a task-allocator string that the caller frees with CoTaskMemFree.
  virtual HRESULT GetDisplayName(SIGDN form, LPWSTR* name) = 0;
  virtual HRESULT GetAttributes(SFGAOF mask, SFGAOF* attributes) = 0;
  virtual HRESULT Compare(IShellItem* other, DWORD hint, int* order) = 0;

 protected:
  ~IShellItem() = default;
};

struct IShellItemArray : IUnknown {
  static constexpr IID iid = {
      0xB63EA76D, 0x1F85, 0x456F, {0xA1, 0x9C, 0x48, 0x15, 0x9E, 0xFA, 0x85, 0x8B}};
  virtual HRESULT BindToHandler(IBindCtx* bind, const GUID* handler, const IID* riid,
                                void** ppv) = 0;
  virtual HRESULT GetPropertyStore(std::int32_t flags, const IID* riid, void** ppv) = 0;
  virtual HRESULT GetPropertyDescriptionList(const void* key, const IID* riid, void** ppv) = 0;
  virtual HRESULT GetAttributes(std::int32_t flags, SFGAOF mask, SFGAOF* attributes) = 0;
  // The count bounds the indices accepted by GetItemAt, which the selection walk visits from 0 to
  // count minus 1.
  virtual HRESULT GetCount(DWORD* count) = 0;
  virtual HRESULT GetItemAt(DWORD index, IShellItem** item) = 0;
  virtual HRESULT EnumItems(void** items) = 0;

 protected:
  ~IShellItemArray() = default;
};

// Alpha type reported with a thumbnail: unknown, opaque colour only, or colour with an alpha
// channel.
enum WTS_ALPHATYPE : std::int32_t { WTSAT_UNKNOWN = 0, WTSAT_RGB = 1, WTSAT_ARGB = 2 };

struct IThumbnailProvider : IUnknown {
  static constexpr IID iid = {
      0xE357FCCD, 0xA995, 0x4576, {0xB0, 0x1F, 0x23, 0x46, 0x30, 0x15, 0x4E, 0x96}};
  // The caller owns the bitmap handed out and frees it with DeleteObject.
  virtual HRESULT GetThumbnail(UINT cx, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) = 0;

 protected:
  ~IThumbnailProvider() = default;
};

struct IInitializeWithStream : IUnknown {
  static constexpr IID iid = {
      0xB824B49D, 0x22AC, 0x4161, {0xAC, 0x8A, 0x99, 0x16, 0xE8, 0xFA, 0x3F, 0x7F}};
  // The thumbnail provider is handed its content as a stream, with an access mode.
  virtual HRESULT Initialize(IStream* stream, DWORD mode) = 0;

 protected:
  ~IInitializeWithStream() = default;
};

struct IInitializeWithFile : IUnknown {
  static constexpr IID iid = {
      0xB7D14566, 0x0509, 0x4CCE, {0xA7, 0x1F, 0x0A, 0x55, 0x42, 0x33, 0xBD, 0x9B}};
  // The alternative initialiser gets a NUL-terminated UTF-16 path instead of a stream.
  virtual HRESULT Initialize(LPCWSTR path, DWORD mode) = 0;

 protected:
  ~IInitializeWithFile() = default;
};

using EXPCMDSTATE = DWORD;
using EXPCMDFLAGS = DWORD;
// The state the extension reports for every command it shows.
inline constexpr EXPCMDSTATE ECS_ENABLED = 0;
inline constexpr EXPCMDFLAGS ECF_DEFAULT = 0;
// Set by the root command so the shell asks it for EnumSubCommands instead of invoking it.
inline constexpr EXPCMDFLAGS ECF_HASSUBCOMMANDS = 1;
// Set by a separator item, which shows no title and does nothing when invoked.
inline constexpr EXPCMDFLAGS ECF_ISSEPARATOR = 8;

struct IEnumExplorerCommand;

// One menu entry: the shell asks it for title, icon, state and flags, then calls Invoke or
// EnumSubCommands depending on the flags.
struct IExplorerCommand : IUnknown {
  static constexpr IID iid = {
      0xA08CE4D0, 0xFA25, 0x44AB, {0xB5, 0x7C, 0xC7, 0xB1, 0xC3, 0x23, 0xE0, 0xB9}};
  // Texts are task-allocator strings that the caller frees with CoTaskMemFree.
  virtual HRESULT GetTitle(IShellItemArray* items, LPWSTR* title) = 0;
  virtual HRESULT GetIcon(IShellItemArray* items, LPWSTR* icon) = 0;
  virtual HRESULT GetToolTip(IShellItemArray* items, LPWSTR* tip) = 0;
  virtual HRESULT GetCanonicalName(GUID* name) = 0;
  virtual HRESULT GetState(IShellItemArray* items, BOOL ok_to_be_slow, EXPCMDSTATE* state) = 0;
  virtual HRESULT Invoke(IShellItemArray* items, IBindCtx* bind) = 0;
  virtual HRESULT GetFlags(EXPCMDFLAGS* flags) = 0;
  virtual HRESULT EnumSubCommands(IEnumExplorerCommand** commands) = 0;

 protected:
  ~IExplorerCommand() = default;
};

// Walks a list of commands with a cursor; Next hands out references that the caller releases.
struct IEnumExplorerCommand : IUnknown {
  static constexpr IID iid = {
      0xA88826F8, 0x186F, 0x4987, {0xAA, 0xDE, 0xEA, 0x0C, 0xEF, 0x8F, 0xBF, 0xE8}};
  // `commands` must have room for `count` pointers; `fetched` tells how many were filled.
  virtual HRESULT Next(ULONG count, IExplorerCommand** commands, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  // The copy starts at the same cursor position as the original.
  virtual HRESULT Clone(IEnumExplorerCommand** copy) = 0;

 protected:
  ~IEnumExplorerCommand() = default;
};

}  // namespace ornel::com
