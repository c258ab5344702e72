// The file operations the program repeats, over one owned descriptor: capped reads of
// regular files, exclusive creates that never follow a link, complete writes.
//
// Failures are the system's error codes (shown with system_error_text). Besides the
// system's own: a file over the cap fails with EFBIG; something other than a regular file
// fails with EISDIR for a folder and ENOTSUP for the rest (a FIFO, a device, a socket).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ornel {

namespace fs = std::filesystem;

// An open file descriptor, closed when its holder goes. Move only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  // Gives the descriptor up without closing it.
  int release() noexcept;
  // Closes the held descriptor (its error ignored) and holds `fd`.
  void reset(int fd = -1) noexcept;
  // Closes now and reports what close() says (a delayed write error, say).
  std::expected<void, std::error_code> close();

 private:
  int m_fd = -1;
};

// The error code of errno as it stands.
std::error_code last_system_error();

// Opens the path with open(2)'s flags (O_CLOEXEC always added).
std::expected<UniqueFd, std::error_code> open_file(const fs::path& path, int flags,
                                                   fs::perms mode = fs::perms::none);

// Creates a new file for writing: O_CREAT | O_EXCL | O_NOFOLLOW, so an existing name (a link
// included) fails with EEXIST or ELOOP. `mode` is filtered by the umask. The *_at form
// names the file relative to an open folder.
std::expected<UniqueFd, std::error_code> create_exclusive(const fs::path& path, fs::perms mode);
std::expected<UniqueFd, std::error_code> create_exclusive_at(int folder, const std::string& name,
                                                             fs::perms mode);

// Writes every byte, retrying after EINTR and after short writes.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes);
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

// fsync, then close; the first failure of the two.
std::expected<void, std::error_code> sync_and_close(UniqueFd& fd);

// The whole regular file (links followed) when it holds at most `cap` bytes. The size is
// the open file's own, and a file that grows while it is read is still held to the cap.
// Opening never waits on a FIFO.
std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const fs::path& path,
                                                                          std::uint64_t cap);
std::expected<std::string, std::error_code> read_file_text(const fs::path& path, std::uint64_t cap);

// A new folder with owner-only rights named after `prefix` and six random characters
// (mkdtemp), inside `parent`.
std::expected<fs::path, std::error_code> create_unique_folder(const fs::path& parent,
                                                              std::string_view prefix);

}  // namespace ornel
