// Owner-only files of the MCP data folder: the folder created 0700, files created 0600,
// lines appended whole, and trace rotation that two processes cannot do twice.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace ornel::mcp {

namespace fs = std::filesystem;

// Creates the folder with owner-only permissions (missing parents as usual); a folder of
// the user's that exists already (not through a link) is set to owner-only.
std::expected<void, std::error_code> ensure_private_folder(const fs::path& folder);

// Appends the bytes in one write, creating the file 0600 and setting a file of the user's
// that exists already to 0600; never follows a link.
bool append_private(const fs::path& file, std::string_view bytes);

// Moves `file` over `previous` when it is larger than `limit`. Processes that find the
// same file too large at once rotate it once: the file is locked and checked again, so a
// second rotation cannot push the history just rotated out of `previous`.
void rotate_when_larger(const fs::path& file, const fs::path& previous, std::uintmax_t limit);

}  // namespace ornel::mcp
