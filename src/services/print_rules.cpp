/*
 * Holds the pure rules of printing: which pages come out for a dialog choice, how a page is
 * turned, scaled and centred on a sheet, how a rendered image is rotated, and the document's print
 * name. The values place_page computes feed PdfSheets::draw: the render size goes to the renderer,
 * and the rectangle goes to the canvas.
 */
#include "services/print_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/strings.h"

namespace ornel {
namespace {

// NaN becomes 0 and values outside the int32 range are clamped, since a plain cast of such doubles
// is undefined.
std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::uint32_t render_side(double v) {
  const double r = std::round(v);
  // The negated test also sends NaN to 1, which keeps the renderer's rule that both sides are at
  // least 1.
  if (!(r >= 1)) return 1;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

constexpr Localized kDocumentName = {"Documento PDF", "PDF document", "Document PDF",
                                     "PDF-Dokument", "Documento PDF"};

}  // namespace

std::vector<std::size_t> pages_to_print(std::size_t page_count,
                                        std::span<const platform::PageSpan> ranges) {
  std::vector<std::size_t> pages;
  if (ranges.empty()) {
    pages.reserve(page_count);
    for (std::size_t i = 0; i < page_count; ++i) pages.push_back(i);
    return pages;
  }
  for (const auto& range : ranges) {
    // A from of 0 is treated as 1. A from past the last page, or a to below from, adds nothing.
    const std::size_t first = (range.from == 0 ? 1 : range.from) - std::size_t{1};
    // For 5 pages, the ranges 2–3 and 4–open give the indices 1, 2, 3, 4. Overlapping ranges
    // repeat pages.
    const std::size_t end = range.to ? std::min<std::size_t>(page_count, *range.to) : page_count;
    for (std::size_t i = first; i < end; ++i) pages.push_back(i);
  }
  return pages;
}

PrintSequence print_sequence(std::size_t page_count, const platform::PrintChoice& choice) {
  return PrintSequence(pages_to_print(page_count, choice.ranges), choice.copies);
}

PagePlacement place_page(double page_width, double page_height,
                         const platform::PrintDevice& device) {
  PagePlacement p;
  const double width_in = page_width / 96.0;
  const double height_in = page_height / 96.0;
  const bool page_landscape = page_height < page_width;
  const bool paper_landscape = device.height_px < device.width_px;
  // A square page is never turned; any other page is turned when its orientation differs from the
  // paper's.
  p.rotate = page_width != page_height && page_landscape != paper_landscape;

  const double placed_w = (p.rotate ? height_in : width_in) * device.dpi_x;
  const double placed_h = (p.rotate ? width_in : height_in) * device.dpi_y;
  // The 1.0 cap means a page is only shrunk, never enlarged. For example, an 8×11-inch page on
  // 4800×6000 px at 600 dpi gives 4800×6600, so scale = 6000/6600 ≈ 0.909, the placed size is
  // 4364×6000, and the position is (218, 0).
  double scale = std::min({device.width_px / placed_w, device.height_px / placed_h, 1.0});
  if (!std::isfinite(scale) || scale <= 0) scale = 1;  // a degenerate page or device
  p.scale = scale;

  p.width = round_i32(placed_w * scale);
  p.height = round_i32(placed_h * scale);
  p.x = (device.width_px - p.width) / 2;
  p.y = (device.height_px - p.height) / 2;

  // The render resolution follows dpi_x, capped at kMaxPrintDpi, and is used for both sides; the
  // image is then stretched to the placed rectangle.
  const double resolution = std::min(device.dpi_x, kMaxPrintDpi);
  p.render_width = render_side(width_in * resolution * scale);
  p.render_height = render_side(height_in * resolution * scale);
  return p;
}

platform::BgraImage rotate_clockwise(const platform::BgraImage& image) {
  platform::BgraImage out;
  out.width = image.height;
  out.height = image.width;
  // Assumes 4 bytes per pixel and exactly width × height pixels in the source.
  out.pixels.resize(image.pixels.size());
  const std::size_t w = image.width;
  const std::size_t h = image.height;
  // Source (x, y) lands at (h - 1 - y, x).
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* src = image.pixels.data() + (y * w + x) * 4;
      // In a 2×1 image, the pixel at (1, 0) moves to column 0, row 1 of the 1×2 result.
      std::uint8_t* dst = out.pixels.data() + (x * h + (h - 1 - y)) * 4;
      std::copy_n(src, 4, dst);
    }
  }
  return out;
}

std::string print_document_name(const std::filesystem::path& path, LanguageIndex language) {
  const std::string name = path.filename().string();
  // An empty or non-UTF-8 file name is replaced by the localized "PDF document" name.
  if (!name.empty() && is_valid_utf8(name)) return name;
  return std::string(localized(kDocumentName, language));
}

}  // namespace ornel
