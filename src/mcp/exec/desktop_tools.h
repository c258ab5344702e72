// Helpers of the desktop-window tools: the default folder of copies of the document on
// screen, and a free file name in it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "mcp/prefs.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

inline constexpr std::string_view kMcpCopiesFolder = "Ornel MCP";
inline constexpr std::string_view kNoWorkingCopyText = "No working copy for this file.";

// "{stem}.pdf", else "{stem} ({n}).pdf" for n = 2, 3, ...: the first name in the folder at
// which nothing exists (a dangling link counts as something).
fs::path unique_pdf_path(const fs::path& folder, std::string_view stem);

// "Ornel MCP" in the user's Documents, created when missing and kept among the authorized
// folders of the MCP settings.
std::expected<fs::path, std::string> ensure_mcp_folder(const AppDataDir& app_data);

}  // namespace ornel::mcp
