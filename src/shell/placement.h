// Where a new editor window goes: cascading from the current window, or the saved geometry
// when it still fits a monitor. Pure rules over rectangles in physical pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/settings.h"

namespace ornel {

struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowPlacement {
  Rect bounds;
  bool maximized = false;
  bool operator==(const WindowPlacement&) const = default;
};

// The work area that overlaps `r` with the largest area (the later one on a tie); none
// when no work area overlaps it.
std::optional<std::size_t> largest_overlap(std::span<const WorkArea> areas, const Rect& r);

// The cascade offset: 28 logical pixels at the window's scale factor, rounded.
std::int32_t cascade_offset(double scale_factor);

// A new window next to the current one (its rectangle `current`), moved back into the
// reference work area when it would leave it.
WindowPlacement cascade_placement(std::span<const WorkArea> areas, const WindowPlacement& current,
                                  std::int32_t offset);

// The saved geometry, when its title band is visible on a monitor, cut to that monitor.
std::optional<WindowPlacement> restore_saved_placement(std::span<const WorkArea> areas,
                                                       const WindowGeometry& saved);

// Saturating conversions used when placements are applied.
std::int32_t saturate_i32(double v);
std::uint32_t saturate_u32(std::int64_t v);

}  // namespace ornel
