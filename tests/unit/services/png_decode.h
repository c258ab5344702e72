// Decodes a PNG in tests, keeping the stored pixel values (no premultiplied alpha).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ornel::testing {

struct DecodedPng {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // R, G, B, A

  // The pixel's R, G, B, A.
  std::vector<std::uint8_t> at(std::uint32_t x, std::uint32_t y) const;
  // The pixel is dark (all colour channels below 80).
  bool dark(std::uint32_t x, std::uint32_t y) const;
};

std::optional<DecodedPng> decode_png(const std::vector<std::uint8_t>& png);
// From the Base64 text of an ImagePayload.
std::optional<DecodedPng> decode_png_base64(std::string_view base64);

}  // namespace ornel::testing
