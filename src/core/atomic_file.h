// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace ornel {

namespace fs = std::filesystem;

enum class Overwrite { Replace, Refuse };

// What makes a file or folder the same one whatever path leads to it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what the path names, links followed; none when it cannot be read.
std::optional<FileIdentity> file_identity(const fs::path& path);

struct AtomicWriteOptions {
  Overwrite overwrite = Overwrite::Replace;
  // Permission bits of a new file (before the umask); an existing file keeps its own.
  fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                   fs::perms::others_read;
  // When set, the target's folder must still be this folder once it is opened for the
  // write (a folder swapped after the caller's checks fails with ENOENT).
  std::optional<FileIdentity> folder;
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

// One file of a set written together.
struct FileWrite {
  fs::path target;
  std::span<const std::uint8_t> bytes;
  AtomicWriteOptions options;
};

// Which file of a set failed, and why.
struct FileSetError {
  std::size_t index = 0;
  std::error_code error;
};

// Writes every file of the set or none: each one first goes to a fresh sibling as
// replace_file writes it, and only when all are on disk are they renamed into place. A
// rename that fails undoes the ones made before it: new files are removed and replaced
// ones get their old content back (the old file is swapped out, not overwritten, where
// the file system can swap). The temporary siblings are gone afterwards in every case.
std::expected<void, FileSetError> replace_files(std::span<const FileWrite> files);

// replace_file with the failure as "Cannot write \"<path>\": <system error text>".
std::expected<void, std::string> write_atomic(const fs::path& target,
                                              std::span<const std::uint8_t> bytes,
                                              AtomicWriteOptions options = {});
std::expected<void, std::string> write_atomic(const fs::path& target, std::string_view bytes,
                                              AtomicWriteOptions options = {});

// The whole file when it is at most `cap` bytes; none when missing, unreadable or larger.
std::optional<std::string> read_file_capped(const fs::path& path, std::size_t cap);

}  // namespace ornel
