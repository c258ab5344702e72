// Pictures of any file as the desktop shows them: the icon of its content type and the
// shell image (a scaled picture for image files, otherwise the icon).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/open_error.h"

namespace ornel::platform {

// The icon of the file's content type from the icon theme, looked up and drawn at exactly
// size x size pixels. No icon: "SHGetFileInfoW returned no icon"; an icon file that cannot
// be loaded: "GetIconInfo: " and the reason.
std::expected<BgraImage, OpenError> file_icon_image(const std::filesystem::path& path,
                                                    std::uint32_t size);

// The shell's picture of the file for a box of width x height pixels: an image file scaled
// to fit the box (its proportions kept), any other file its icon at the box's smaller side.
// Failures: "SHCreateItemFromParsingName: " (the file's information cannot be read) or
// "GetImage: " (no picture), each followed by the reason.
std::expected<BgraImage, OpenError> shell_image(const std::filesystem::path& path,
                                                std::uint32_t width, std::uint32_t height);

// An 8-bit RGBA PNG of `rgba` (width x height x 4 bytes, R, G, B, A, alpha not premultiplied),
// fast compression; the pixel values are stored unchanged. The error is the encoder's text.
std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(
    const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height);

}  // namespace ornel::platform
