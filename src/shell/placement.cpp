/*
 * Rectangle arithmetic for placing editor windows, done in 64 bits so that an origin plus an
 * unsigned size cannot overflow. largest_overlap chooses the reference monitor for both cascading
 * and restoring, and the saturating conversions bring results back into the 32-bit fields.
 */
#include "shell/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ornel {
namespace {

std::int64_t right(std::int64_t x, std::uint32_t w) { return x + static_cast<std::int64_t>(w); }

// The length shared by two half-open intervals, zero when they are apart or only touch; e.g.
// 0..100 and 80..200 give 20.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint32_t saturate_u32(std::int64_t v) {
  if (v <= 0) return 0;
  if (v >= static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::size_t> largest_overlap(std::span<const WorkArea> areas, const Rect& r) {
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const WorkArea& a = areas[i];
    const std::int64_t w = overlap(r.x, right(r.x, r.width), a.x, right(a.x, a.width));
    const std::int64_t h = overlap(r.y, right(r.y, r.height), a.y, right(a.y, a.height));
    const std::int64_t area = w * h;
    // ">=" lets a later area win a tie; "area > 0" keeps areas that only touch the rectangle out,
    // so none may be found.
    if (area > 0 && area >= best_area) {
      best_area = area;
      best = i;
    }
  }
  return best;
}

std::int32_t cascade_offset(double scale_factor) {
  // NaN, zero, negative or infinite scales fall back to 1; e.g. 1.5 gives round(42.0) = 42.
  if (!(scale_factor > 0) || std::isinf(scale_factor)) scale_factor = 1;
  return saturate_i32(std::round(28.0 * scale_factor));
}

WindowPlacement cascade_placement(std::span<const WorkArea> areas, const WindowPlacement& current,
                                  std::int32_t d) {
  const Rect& r = current.bounds;
  Rect candidate{saturate_i32(static_cast<double>(r.x) + d), saturate_i32(static_cast<double>(r.y) + d), r.width,
                 r.height};
  // The reference is the monitor under the current window, not under the shifted one; when no
  // monitor overlaps it, the shifted rectangle is returned unchanged.
  const auto ref = largest_overlap(areas, r);
  if (ref) {
    const WorkArea& a = areas[*ref];
    const bool beyond = right(candidate.x, candidate.width) > right(a.x, a.width) ||
                        right(candidate.y, candidate.height) > right(a.y, a.height);
    if (beyond) {
      // Passing the right or bottom edge restarts the window at the area's corner plus d, shrunk
      // to leave d on each side. E.g. area 1920x1080 at 0,0, d 28, window 1400x900 at 600,200:
      // 628+1400 > 1920, so it goes to 28,28 and keeps 1400x900, since 1864x1024 is free. A
      // negative free size saturates to zero.
      const std::int64_t free_w = static_cast<std::int64_t>(a.width) - 2 * static_cast<std::int64_t>(d);
      const std::int64_t free_h = static_cast<std::int64_t>(a.height) - 2 * static_cast<std::int64_t>(d);
      candidate.x = saturate_i32(static_cast<double>(a.x) + d);
      candidate.y = saturate_i32(static_cast<double>(a.y) + d);
      candidate.width = std::min(r.width, saturate_u32(free_w));
      candidate.height = std::min(r.height, saturate_u32(free_h));
    }
  }
  return WindowPlacement{candidate, current.maximized};
}

std::optional<WindowPlacement> restore_saved_placement(std::span<const WorkArea> areas,
                                                       const WindowGeometry& saved) {
  const Rect& b = saved.bounds;
  if (b.width == 0 || b.height == 0) return std::nullopt;
  // The saved window counts only when its top 32 pixels overlap some monitor by at least 120 wide
  // and 32 high.
  const bool band_visible = std::any_of(areas.begin(), areas.end(), [&](const WorkArea& a) {
    const std::int64_t w = overlap(b.x, right(b.x, b.width), a.x, right(a.x, a.width));
    const std::int64_t h = overlap(b.y, static_cast<std::int64_t>(b.y) + 32, a.y, right(a.y, a.height));
    return w >= 120 && h >= 32;
  });
  if (!band_visible) return std::nullopt;
  const auto ref = largest_overlap(areas, b);
  if (!ref) return std::nullopt;
  const WorkArea& a = areas[*ref];
  // The origin is kept and only the size is capped to the reference area's width and height.
  return WindowPlacement{Rect{b.x, b.y, std::min(b.width, a.width), std::min(b.height, a.height)}, saved.maximized};
}

}  // namespace ornel
