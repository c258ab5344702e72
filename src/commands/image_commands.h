// Pictures of local files for the editor page: a file's icon (a PDF's first page when it
// renders) and the preview window. Rendering runs off the main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "commands/command_table.h"
#include "services/thumbnails.h"

namespace ornel::commands {

inline constexpr std::string_view kPreviewLabel = "pdf-preview";

// get_file_icon and preview_file.
std::vector<CommandRow> image_commands();

// The HTML page that shows the picture, the name escaped wherever it appears.
std::string preview_page(const PreviewPicture& picture, std::string_view name);

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded.
std::string file_url_of(const std::filesystem::path& path);

}  // namespace ornel::commands
