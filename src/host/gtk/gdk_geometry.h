// GDK's logical geometry in the program's physical pixels: rounding with clamping, rectangles
// and monitors.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>

#include "host/window.h"

namespace ornel::host::gtk {

// Rounded to the nearest value of the type, clamped to its range (NaN gives 0).
std::int32_t saturate_i32(double v);
std::uint32_t saturate_u32(double v);

// A rectangle of logical pixels in physical pixels; each value clamped to its type.
Rect physical_rect(const GdkRectangle& logical, double scale);

// The desktop's primary monitor; the first one where none is designated (a bare X server).
GdkMonitor* primary_monitor(GdkDisplay* display);

// The monitor's area and work area in physical pixels.
Monitor monitor_of(GdkMonitor* monitor, GdkMonitor* primary);

}  // namespace ornel::host::gtk
