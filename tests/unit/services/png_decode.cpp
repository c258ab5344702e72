/*
 * A test helper that decodes PNG bytes, or their Base64 text, through a gdk-pixbuf loader into a
 * tightly packed RGBA buffer, row after row with four bytes per pixel. decode_png_base64 only
 * decodes the Base64 and hands the bytes to decode_png. at and dark then read single pixels from
 * that buffer, so they depend on width matching the packed rows.
 */
#include "png_decode.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "core/base64.h"

namespace ornel::testing {

std::vector<std::uint8_t> DecodedPng::at(std::uint32_t x, std::uint32_t y) const {
  // The offset is (y × width + x) × 4; for width 10, pixel (3, 2) starts at byte 92. The caller
  // must keep x below width and y below height.
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

bool DecodedPng::dark(std::uint32_t x, std::uint32_t y) const {
  const auto p = at(x, y);
  // Only the colour channels decide; alpha is ignored.
  return p[0] < 80 && p[1] < 80 && p[2] < 80;
}

std::optional<DecodedPng> decode_png(const std::vector<std::uint8_t>& png) {
  // A short input, or one whose first four bytes are not the PNG signature, is rejected before a
  // loader is made.
  if (png.size() < 8 || png[0] != 0x89 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G')
    return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return std::nullopt;
  // Closing the loader completes decoding. Because of the short-circuit, close is skipped when
  // write already failed.
  const bool ok = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) != FALSE &&
                  gdk_pixbuf_loader_close(loader, nullptr) != FALSE;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<DecodedPng> out;
  if (pixbuf != nullptr) {
    DecodedPng d;
    d.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    d.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    // Rows may be padded, so the stride is used for each row start instead of width × channels. An
    // image without an alpha channel gets 255 for alpha.
    const auto channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(pixbuf));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* px = gdk_pixbuf_read_pixels(pixbuf);
    for (std::size_t y = 0; y < d.height; ++y) {
      for (std::size_t x = 0; x < d.width; ++x) {
        const guint8* p = px + y * stride + x * channels;
        d.rgba.insert(d.rgba.end(), {p[0], p[1], p[2], channels == 4 ? p[3] : guint8{255}});
      }
    }
    out = std::move(d);
  }
  // The pixbuf belongs to the loader, so its pixels are copied out before the loader is released,
  // on success and failure alike.
  g_object_unref(loader);
  return out;
}

std::optional<DecodedPng> decode_png_base64(std::string_view base64) {
  auto bytes = base64_decode(base64);
  if (!bytes) return std::nullopt;
  return decode_png(*bytes);
}

}  // namespace ornel::testing
