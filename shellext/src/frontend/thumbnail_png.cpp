#include "frontend/thumbnail_png.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace ornel::frontend {

using namespace ornel::com;

std::expected<void, std::string> write_bitmap_png(HBITMAP bitmap,
                                                  const std::filesystem::path& out) {
  DIBSECTION ds{};
  if (GetObjectW(bitmap, sizeof ds, &ds) != static_cast<int>(sizeof ds) ||
      ds.dsBm.bmBits == nullptr || ds.dsBm.bmBitsPixel != 32 || ds.dsBm.bmWidth <= 0 ||
      ds.dsBm.bmHeight <= 0) {
    return std::unexpected(std::string("not a 32-bit bitmap"));
  }
  const int w = ds.dsBm.bmWidth;
  const int h = ds.dsBm.bmHeight;
  const bool top_down = ds.dsBmih.biHeight < 0;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), &cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string("out of memory"));
  cairo_surface_flush(surface.get());
  unsigned char* dst = cairo_image_surface_get_data(surface.get());
  const auto dst_stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  const auto* src = static_cast<const std::uint8_t*>(ds.dsBm.bmBits);
  const auto src_stride = static_cast<std::size_t>(ds.dsBm.bmWidthBytes);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = src + static_cast<std::size_t>(top_down ? y : h - 1 - y) * src_stride;
    auto* out_row =
        reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * dst_stride);
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      const std::uint32_t a = p[3];
      // B, G, R, A with straight alpha becomes cairo's premultiplied native word.
      const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      out_row[x] = (a << 24) | (pre(p[2]) << 16) | (pre(p[1]) << 8) | pre(p[0]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  const cairo_status_t status = cairo_surface_write_to_png(surface.get(), out.c_str());
  if (status != CAIRO_STATUS_SUCCESS)
    return std::unexpected(std::string(cairo_status_to_string(status)));
  return {};
}

}  // namespace ornel::frontend
