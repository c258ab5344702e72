// The messages between the program and its web-process extension, over one Unix
// sequenced-packet socket per web process: fixed-size records, each carrying at most one
// file descriptor (a sealed memory file holding the bytes). Shared by both sides; plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ornel::host::gtk::webext {

inline constexpr std::uint32_t kMagic = 0x4f524e31;  // "ORN1"

enum class Kind : std::uint32_t {
  Hello = 1,  // extension -> program, first record: `text` holds the secret of the start
  Page = 2,   // extension -> program: this process now holds `page`
  Body = 3,   // extension -> program: the bytes of a call, `text` the caller's token, + fd
  Bytes = 4,  // program -> extension: the bytes of a reply, `text` the page's token, + fd
};

inline constexpr std::size_t kTextSize = 72;
inline constexpr std::size_t kIdSize = 40;

struct Record {
  std::uint32_t magic = kMagic;
  Kind kind = Kind::Hello;
  std::uint64_t page = 0;
  char text[kTextSize] = {};  // NUL-padded
  char id[kIdSize] = {};      // NUL-padded
};

// Copies `value` into a NUL-padded field; false when it does not fit.
template <std::size_t N>
bool set_field(char (&field)[N], std::string_view value) {
  if (value.size() >= N) return false;
  std::memset(field, 0, N);
  // An empty view may hold no pointer at all.
  if (!value.empty()) std::memcpy(field, value.data(), value.size());
  return true;
}

// The field's text up to its first NUL (a field without one is read whole).
template <std::size_t N>
std::string_view field(const char (&f)[N]) {
  const void* end = std::memchr(f, '\0', N);
  return std::string_view(
      f, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - f) : N);
}

// The largest byte buffer either side accepts through the extension.
inline constexpr std::uint64_t kMaxBytes = std::uint64_t{4} << 30;

// Names in the page: the object the extension puts into the main frame.
inline constexpr std::string_view kPageObject = "__ornelWebExt";

}  // namespace ornel::host::gtk::webext
