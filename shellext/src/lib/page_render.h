// Drawing the first page of a PDF into a thumbnail-sized picture, with poppler's C++
// interface as the platform's PDF renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "com/com.h"

namespace ornel::shellext {

inline constexpr std::uint32_t kBoxMin = 32;
inline constexpr std::uint32_t kBoxMax = 1024;
// A source read whole (a stream, a pipe) is read in chunks and refused beyond the limit.
inline constexpr std::size_t kStreamChunk = 65536;
inline constexpr std::size_t kStreamLimit = 268435456;

// What is drawn from: nothing, a file path (UTF-8) or the whole file's bytes.
using ThumbnailSource = std::variant<std::monostate, std::string, std::vector<std::uint8_t>>;

// The page as top-down rows of 4 * width bytes in B, G, R, A order (alpha not premultiplied).
struct PageImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra;
};

// A failure with, when the renderer gave one, its own description.
struct RenderError {
  com::HRESULT code = com::E_FAIL;
  std::optional<std::string> description;
};

// The side of the square box for a requested size: cx clamped to 32 ... 1024.
std::uint32_t box_side(std::uint32_t cx);

// The rendered size of a page of w x h fitted into a box of bw x bh, never 0 on a side.
std::pair<std::uint32_t, std::uint32_t> fit_to_box(double w, double h, double bw, double bh);

// The first page on the renderer's default (white) background, fitted into the box of cx.
std::expected<PageImage, RenderError> render_first_page(ThumbnailSource source, std::uint32_t cx);

}  // namespace ornel::shellext
