// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace ornel {

namespace fs = std::filesystem;

enum class Overwrite { Replace, Refuse };

struct AtomicWriteOptions {
  Overwrite overwrite = Overwrite::Replace;
  // Permission bits of a new file (before the umask); an existing file keeps its own.
  fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                   fs::perms::others_read;
};

// Writes the bytes to a fresh sibling (created exclusively under a unique name ending in
// ".ornel-tmp", never through a link), flushes it to disk and renames it over the target.
// On any failure the target is untouched and the sibling is gone. With Overwrite::Refuse
// an existing target (a file that appeared meanwhile included) fails with EEXIST.
std::expected<void, std::error_code> replace_file(const fs::path& target,
                                                  std::span<const std::uint8_t> bytes,
                                                  AtomicWriteOptions options = {});
std::expected<void, std::error_code> replace_file(const fs::path& target, std::string_view bytes,
                                                  AtomicWriteOptions options = {});

// replace_file with the failure as "Cannot write \"<path>\": <system error text>".
std::expected<void, std::string> write_atomic(const fs::path& target,
                                              std::span<const std::uint8_t> bytes,
                                              AtomicWriteOptions options = {});
std::expected<void, std::string> write_atomic(const fs::path& target, std::string_view bytes,
                                              AtomicWriteOptions options = {});

// The whole file when it is at most `cap` bytes; none when missing, unreadable or larger.
std::optional<std::string> read_file_capped(const fs::path& path, std::size_t cap);

}  // namespace ornel
