// GDK's logical geometry in the program's physical pixels.
#include "host/gtk/gdk_geometry.h"

#include <cmath>
#include <limits>

namespace ornel::host::gtk {

// NaN is checked first because every comparison with NaN is false and it would otherwise reach
// std::lround; the clamps before the cast keep the result in range, so 3e9 gives INT32_MAX and
// -3e9 gives INT32_MIN.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  // std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  return static_cast<std::int32_t>(std::lround(v));
}

std::uint32_t saturate_u32(double v) {
  // Zero and negative values give 0, so a negative width never wraps to a huge unsigned size.
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(std::lround(v));
}

Rect physical_rect(const GdkRectangle& logical, double scale) {
  // Each value is scaled before rounding: x = -10 and width = 300 at scale 2 give x = -20 and
  // width 600.
  return Rect{saturate_i32(logical.x * scale), saturate_i32(logical.y * scale),
              saturate_u32(logical.width * scale), saturate_u32(logical.height * scale)};
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) {
    primary = gdk_display_get_monitor(display, 0);
  }
  return primary;
}

Monitor monitor_of(GdkMonitor* monitor, GdkMonitor* primary) {
  const double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  // The primary flag compares pointers with what primary_monitor returned, so a fallback first
  // monitor is flagged primary too.
  return Monitor{physical_rect(area, scale), physical_rect(work, scale), scale, monitor == primary};
}

}  // namespace ornel::host::gtk
