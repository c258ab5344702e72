// Writing a thumbnail bitmap as the PNG file a freedesktop thumbnailer produces.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "com/gdi.h"

namespace ornel::frontend {

std::expected<void, std::string> write_bitmap_png(com::HBITMAP bitmap,
                                                  const std::filesystem::path& out);

}  // namespace ornel::frontend
