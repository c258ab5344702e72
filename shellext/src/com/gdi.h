// Our own stand-in for the few GDI calls a thumbnail crosses: a DIB section is one block of
// the C heap (header, then the pixel rows), so the module that creates it and the loader that
// frees it need nothing else in common.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "com/com.h"

namespace ornel::com {

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;
using HDC = void*;
using HANDLE = void*;

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr LONG OBJ_BITMAP_TYPE = 0;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: the first row is the top of the image
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

namespace gdi_detail {

// Layout of one block: this header, then the rows.
struct alignas(16) DibBlock {
  BITMAPINFOHEADER header;
  std::size_t stride;
  std::size_t rows;
};

inline DibBlock* block(HGDIOBJ object) { return static_cast<DibBlock*>(object); }
inline unsigned char* bits(DibBlock* b) { return reinterpret_cast<unsigned char*>(b + 1); }

}  // namespace gdi_detail

// Only uncompressed 32-bit sections without a file mapping are supported.
inline HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits_out,
                                HANDLE section, DWORD offset) {
  if (bits_out != nullptr) *bits_out = nullptr;
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || offset != 0)
    return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize != sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 32 ||
      h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == std::numeric_limits<LONG>::min()) {
    return nullptr;
  }
  const std::size_t stride = static_cast<std::size_t>(h.biWidth) * 4;
  const std::size_t rows = static_cast<std::size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  if (rows > (std::numeric_limits<std::size_t>::max() - sizeof(gdi_detail::DibBlock)) / stride) {
    return nullptr;
  }
  void* memory = std::calloc(1, sizeof(gdi_detail::DibBlock) + stride * rows);
  if (memory == nullptr) return nullptr;
  auto* b = new (memory) gdi_detail::DibBlock{h, stride, rows};
  if (bits_out != nullptr) *bits_out = gdi_detail::bits(b);
  return reinterpret_cast<HBITMAP>(b);
}

inline BOOL DeleteObject(HGDIOBJ object) {
  if (object == nullptr) return 0;
  std::free(object);
  return 1;
}

// Fills a DIBSECTION (size sizeof(DIBSECTION)) or a BITMAP; the number of bytes written.
inline int GetObjectW(HGDIOBJ object, int size, void* out) {
  if (object == nullptr || out == nullptr) return 0;
  gdi_detail::DibBlock* b = gdi_detail::block(object);
  DIBSECTION ds{};
  ds.dsBm.bmType = OBJ_BITMAP_TYPE;
  ds.dsBm.bmWidth = b->header.biWidth;
  ds.dsBm.bmHeight = b->header.biHeight < 0 ? -b->header.biHeight : b->header.biHeight;
  ds.dsBm.bmWidthBytes = static_cast<LONG>(b->stride);
  ds.dsBm.bmPlanes = 1;
  ds.dsBm.bmBitsPixel = 32;
  ds.dsBm.bmBits = gdi_detail::bits(b);
  ds.dsBmih = b->header;
  if (size == static_cast<int>(sizeof(DIBSECTION))) {
    std::memcpy(out, &ds, sizeof ds);
    return size;
  }
  if (size == static_cast<int>(sizeof(BITMAP))) {
    std::memcpy(out, &ds.dsBm, sizeof ds.dsBm);
    return size;
  }
  return 0;
}

}  // namespace ornel::com
