// An uncompressed picture as the program's image helpers pass it around.
#pragma once

#include <cstdint>
#include <vector>

namespace ornel::platform {

// Rows top-down without padding; four bytes per pixel in B, G, R, A order, alpha not
// premultiplied.
struct BgraImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace ornel::platform
