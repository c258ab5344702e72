#include "lib/page_render.h"

#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

namespace ornel::shellext {
namespace {

using namespace ornel::com;

bool positive(double v) { return std::isfinite(v) && v > 0; }

std::uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDestroy {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The renderer's failure as a result code, its message kept as the description.
RenderError from_gerror(GError* error) {
  RenderError out{HRESULT_FROM_WIN32(ERROR_INVALID_DATA), std::nullopt};
  if (error == nullptr) return out;
  if (error->message != nullptr && *error->message != '\0') out.description = error->message;
  if (error->domain == G_FILE_ERROR) {
    switch (error->code) {
      case G_FILE_ERROR_NOENT:
        out.code = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        break;
      case G_FILE_ERROR_ACCES:
      case G_FILE_ERROR_PERM:
      case G_FILE_ERROR_ISDIR:
        out.code = E_ACCESSDENIED;
        break;
      default:
        out.code = E_FAIL;
        break;
    }
  } else if (error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED) {
    out.code = HRESULT_FROM_WIN32(ERROR_WRONG_PASSWORD);
  }
  g_error_free(error);
  return out;
}

std::expected<GObjectPtr<PopplerDocument>, RenderError> load(ThumbnailSource& source) {
  GError* error = nullptr;
  PopplerDocument* doc = nullptr;
  if (auto* path = std::get_if<std::string>(&source)) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(*path, ec);
    if (ec) return std::unexpected(RenderError{E_FAIL, std::nullopt});
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (uri == nullptr) return std::unexpected(from_gerror(error));
    doc = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
  } else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&source)) {
    // The document reads the bytes in place; they go with it.
    auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    doc = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);
  } else {
    return std::unexpected(RenderError{E_FAIL, std::nullopt});
  }
  if (doc == nullptr) return std::unexpected(from_gerror(error));
  return GObjectPtr<PopplerDocument>(doc);
}

std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
}

}  // namespace

std::uint32_t box_side(std::uint32_t cx) { return std::clamp(cx, kBoxMin, kBoxMax); }

std::pair<std::uint32_t, std::uint32_t> fit_to_box(double w, double h, double bw, double bh) {
  if (!positive(bw) || !positive(bh)) return {1, 1};
  if (!positive(w) || !positive(h))
    return {saturate_u32(std::round(bw)), saturate_u32(std::round(bh))};
  const double q1 = bw / w;
  const double q2 = bh / h;
  const double s = std::isnan(q1) ? q2 : std::min(q1, q2);
  const double width = std::clamp(std::round(w * s), 1.0, std::max(bw, 1.0));
  const double height = std::clamp(std::round(h * s), 1.0, std::max(bh, 1.0));
  return {saturate_u32(width), saturate_u32(height)};
}

std::expected<PageImage, RenderError> render_first_page(ThumbnailSource source, std::uint32_t cx) {
  auto doc = load(source);
  if (!doc) return std::unexpected(doc.error());
  if (poppler_document_get_n_pages(doc->get()) <= 0)
    return std::unexpected(RenderError{E_FAIL, std::nullopt});
  GObjectPtr<PopplerPage> page(poppler_document_get_page(doc->get(), 0));
  if (!page) return std::unexpected(RenderError{E_FAIL, std::nullopt});

  double page_w = 0;
  double page_h = 0;
  poppler_page_get_size(page.get(), &page_w, &page_h);  // rotation applied
  const double box = box_side(cx);
  const auto [width, height] = fit_to_box(page_w, page_h, box, box);

  std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(RenderError{E_OUTOFMEMORY, std::nullopt});
  }
  {
    std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    if (positive(page_w) && positive(page_h)) {
      cairo_scale(cr.get(), width / page_w, height / page_h);
      poppler_page_render(page.get(), cr.get());
    }
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
      return std::unexpected(RenderError{E_FAIL, std::nullopt});
  }
  cairo_surface_flush(surface.get());

  PageImage image;
  image.width = width;
  image.height = height;
  image.bgra.resize(std::size_t{width} * height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get()));
  if (data == nullptr) return std::unexpected(RenderError{E_FAIL, std::nullopt});
  std::uint8_t* out = image.bgra.data();
  for (std::size_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];  // premultiplied ARGB in a native word
      const std::uint32_t a = p >> 24;
      std::uint32_t r = (p >> 16) & 0xFF;
      std::uint32_t g = (p >> 8) & 0xFF;
      std::uint32_t b = p & 0xFF;
      if (a != 0 && a != 255) {
        r = unpremultiply(r, a);
        g = unpremultiply(g, a);
        b = unpremultiply(b, a);
      }
      *out++ = static_cast<std::uint8_t>(b);
      *out++ = static_cast<std::uint8_t>(g);
      *out++ = static_cast<std::uint8_t>(r);
      *out++ = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

}  // namespace ornel::shellext
