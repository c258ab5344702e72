/*
 * Checks physical_rect, which scales a logical monitor rectangle by its factor and clamps each
 * field to its target type: positions to 32-bit signed, sizes to 32-bit unsigned.
 */
#include "host/gtk/gdk_geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace ornel::host::gtk {
namespace {

constexpr auto kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr auto kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr auto kUintMax = std::numeric_limits<std::uint32_t>::max();

TEST(GdkGeometry, LogicalRectanglesInPhysicalPixelsClampToTheirTypes) {
  struct Case {
    GdkRectangle logical;
    double scale;
    Rect physical;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, 1, {0, 0, 1920, 1080}},
      {{1920, 0, 1280, 1024}, 2, {3840, 0, 2560, 2048}},
      {{-1920, -30, 1920, 1050}, 2, {-3840, -60, 3840, 2100}},  // left of the primary
      {{kIntMax, kIntMin, kIntMax, kIntMax}, 3, {kIntMax, kIntMin, kUintMax, kUintMax}},
      {{0, 0, -5, 0}, 2, {0, 0, 0, 0}},  // no negative size wraps into a huge one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(physical_rect(c.logical, c.scale), c.physical)
        << c.logical.x << "," << c.logical.y << " " << c.logical.width << "x" << c.logical.height
        << " at " << c.scale;
  }
}

}  // namespace
}  // namespace ornel::host::gtk
