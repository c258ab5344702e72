// Standard Base64 (RFC 4648 alphabet, "=" padding) with a strict decoder.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ornel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Refuses characters outside the alphabet, a length that is not a multiple of four,
// misplaced or missing padding and non-zero bits in the last symbol.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// Number of bytes `text` decodes to, computed from its length and padding only.
std::size_t base64_decoded_size(std::string_view text);

}  // namespace ornel
