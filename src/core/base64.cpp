/*
 * Encodes and decodes standard Base64 with "=" padding. The encoder packs each three bytes into a
 * 24-bit value and emits four 6-bit symbols, then pads a one- or two-byte tail. The decoder
 * reverses this through a 256-entry table built at compile time from the same alphabet, so the two
 * directions cannot disagree. Decoding checks symbols before length and refuses non-zero leftover
 * bits, so each accepted text maps to exactly one byte sequence.
 */
#include "core/base64.h"

#include <array>

#include <fmt/format.h>

namespace ornel {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte value to its alphabet index, or to -1 for anything outside the alphabet, "="
// included; the decoder treats a negative entry as an invalid symbol.
constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return t;
}

constexpr auto kTable = make_table();

// The offending byte is printed as a number rather than a character, so control and non-ASCII
// bytes still show in the message.
std::string invalid_symbol(std::string_view text, std::size_t at) {
  return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[at]), at);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Four symbols per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            std::uint32_t{bytes[i + 2]};
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte 0xFF gives v = 0xFF0000, which yields symbols 63 and 48, so the output is "/w==".
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::size_t base64_decoded_size(std::string_view text) {
  std::size_t pad = 0;
  // Uses only length and padding and does not validate: "/w==" gives 4 / 4 * 3 - 2 = 1, and a text
  // shorter than four characters gives 0.
  if (text.ends_with("==")) {
    pad = 2;
  } else if (text.ends_with('=')) {
    pad = 1;
  }
  return text.size() / 4 * 3 - (text.size() >= 4 ? pad : 0);
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  // Locate the padding first, so that a "=" anywhere else is reported as a bad symbol.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  // At most two trailing "=" count as padding. A third, as in "a===", stays in the body and fails
  // as an invalid symbol, as does an inner "=" such as offset 2 of "ab=c".
  const std::size_t body = text.size() - pad;
  for (std::size_t i = 0; i < body; ++i) {
    if (kTable[static_cast<unsigned char>(text[i])] < 0) return std::unexpected(invalid_symbol(text, i));
  }
  // Symbols are checked before length, so a text with both faults reports the bad symbol.
  if (text.size() % 4 != 0) return std::unexpected(std::string("Invalid input length."));
  if (pad > 0 && body % 4 < 2) return std::unexpected(std::string("Invalid padding"));

  std::vector<std::uint8_t> out;
  out.reserve(body / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= body; i += 4) {
    const std::uint32_t v = (std::uint32_t(kTable[static_cast<unsigned char>(text[i])]) << 18) |
                            (std::uint32_t(kTable[static_cast<unsigned char>(text[i + 1])]) << 12) |
                            (std::uint32_t(kTable[static_cast<unsigned char>(text[i + 2])]) << 6) |
                            std::uint32_t(kTable[static_cast<unsigned char>(text[i + 3])]);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  const std::size_t rest = body - i;
  // Two body symbols carry one byte in the top 8 of their 12 bits. The low four bits of the second
  // symbol must be zero, so "/w==" decodes to 0xFF while "/x==" is refused.
  if (rest == 2) {
    const auto a = std::uint32_t(kTable[static_cast<unsigned char>(text[i])]);
    const auto b = std::uint32_t(kTable[static_cast<unsigned char>(text[i + 1])]);
    if ((b & 0x0F) != 0) {
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                         static_cast<unsigned char>(text[i + 1]), i + 1));
    }
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
  } else if (rest == 3) {
    const auto a = std::uint32_t(kTable[static_cast<unsigned char>(text[i])]);
    const auto b = std::uint32_t(kTable[static_cast<unsigned char>(text[i + 1])]);
    const auto c = std::uint32_t(kTable[static_cast<unsigned char>(text[i + 2])]);
    // Three symbols carry two bytes in the top 16 of their 18 bits, so the last symbol's low two
    // bits must be zero.
    if ((c & 0x03) != 0) {
      return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                         static_cast<unsigned char>(text[i + 2]), i + 2));
    }
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    out.push_back(static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2)));
  } else if (rest == 1) {
    return std::unexpected(std::string("Invalid input length."));
  }
  return out;
}

}  // namespace ornel
