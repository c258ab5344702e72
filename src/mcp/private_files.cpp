// Thin adapter over POSIX file calls: owner-only modes, append-mode single writes and an
// advisory lock around trace rotation have no portable form in the standard library.
#include "mcp/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/file_io.h"

namespace ornel::mcp {
namespace {

// Whether an existing entry of the user's has rights other than `mode` (another owner's
// entry is left as it is).
bool needs_tightening(const struct stat& st, mode_t mode) {
  return st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode;
}

// A folder made by an earlier version, by hand or under another umask keeps wider rights:
// the folder holds the trace of tool arguments and answers, so they are tightened here.
void tighten_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return;
  if (needs_tightening(st, 0700)) (void)::fchmod(fd.get(), 0700);
}

}  // namespace

std::expected<void, std::error_code> ensure_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    tighten_folder(folder);
    return {};
  }
  if (folder.has_parent_path()) {
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return std::unexpected(ec);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  if (!fs::is_directory(folder, ec)) {
    return std::unexpected(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  }
  return {};
}

int open_private_append(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return -1;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && needs_tightening(st, 0600)) {
    (void)::fchmod(fd.get(), 0600);
  }
  return fd.release();
}

bool write_whole(int fd, std::string_view bytes) { return write_all(fd, bytes).has_value(); }

void close_private(int fd) { UniqueFd owned(fd); }

bool append_private(const fs::path& file, std::string_view bytes) {
  UniqueFd fd(open_private_append(file));
  return fd && write_whole(fd.get(), bytes);
}

void rotate_when_larger(const fs::path& file, const fs::path& previous, std::uintmax_t limit) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return;
  if (static_cast<std::uintmax_t>(opened.st_size) <= limit) return;
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return;
  }
  // Another process may have rotated it while this one waited: rotate only the file that
  // still stands under the name and is still too large.
  struct stat current {};
  struct stat now {};
  if (::stat(file.c_str(), &current) == 0 && current.st_dev == opened.st_dev &&
      current.st_ino == opened.st_ino && ::fstat(fd.get(), &now) == 0 &&
      static_cast<std::uintmax_t>(now.st_size) > limit) {
    std::rename(file.c_str(), previous.c_str());
  }
  ::flock(fd.get(), LOCK_UN);
}

OpenFileCheck rotate_open_when_larger(int fd, const fs::path& file, const fs::path& previous,
                                      std::uintmax_t limit) {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_nlink == 0) return OpenFileCheck::Reopen;
  if (static_cast<std::uintmax_t>(opened.st_size) <= limit) return OpenFileCheck::Keep;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return OpenFileCheck::Reopen;
  }
  // Rotated only when the file under the name is still this one and still too large; a
  // file another process rotated already is simply left.
  struct stat current {};
  struct stat now {};
  if (::stat(file.c_str(), &current) == 0 && current.st_dev == opened.st_dev &&
      current.st_ino == opened.st_ino && ::fstat(fd, &now) == 0 &&
      static_cast<std::uintmax_t>(now.st_size) > limit) {
    std::rename(file.c_str(), previous.c_str());
  }
  ::flock(fd, LOCK_UN);
  return OpenFileCheck::Reopen;
}

}  // namespace ornel::mcp
