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

// Opens `file` for appending as append_private does and keeps it open: the descriptor, or
// -1 when it cannot be opened.
int open_private_append(const fs::path& file);

// Writes all the bytes to `fd` (continuing after a short write); false on failure.
bool write_whole(int fd, std::string_view bytes);

// Closes a descriptor of open_private_append.
void close_private(int fd);

enum class OpenFileCheck { Keep, Reopen };

// rotate_when_larger for a file held open: the size is read on `fd`, opened on `file`.
// Reopen when `fd` no longer is the file under that name: rotated here or by another
// process, or removed.
OpenFileCheck rotate_open_when_larger(int fd, const fs::path& file, const fs::path& previous,
                                      std::uintmax_t limit);

}  // namespace ornel::mcp
