// Thin adapter over the POSIX file calls that atomic replacement needs (exclusive create
// without following links, fsync, rename relative to the folder's descriptor).
#include "core/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/sys_error.h"

namespace ornel {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_fd, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  // Closes and reports the error close() gives (a delayed write error, say).
  int close_checked() {
    const int r = ::close(m_fd);
    m_fd = -1;
    return r;
  }

 private:
  int m_fd;
};

std::string unique_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                          static_cast<std::uint64_t>(::getpid())};
  return fmt::format("{:012x}", rng() & 0xFFFFFFFFFFFFull);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::expected<void, std::error_code> replace_file(const fs::path& target,
                                                  std::span<const std::uint8_t> bytes,
                                                  AtomicWriteOptions options) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string name = target.filename().native();

  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return std::unexpected(last_error());
  if (options.folder) {
    struct stat opened {};
    if (::fstat(dir.get(), &opened) != 0) return std::unexpected(last_error());
    if (FileIdentity{static_cast<std::uint64_t>(opened.st_dev),
                     static_cast<std::uint64_t>(opened.st_ino)} != *options.folder) {
      return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
  }

  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }

  // An existing file keeps its permission bits.
  mode_t mode = static_cast<mode_t>(options.mode);
  struct stat existing {};
  if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (options.overwrite == Overwrite::Refuse) {
      return std::unexpected(std::make_error_code(std::errc::file_exists));
    }
    if (S_ISDIR(existing.st_mode))
      return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
  }

  std::string temp;
  Fd file;
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = fmt::format("{}.{}.ornel-tmp", name, unique_suffix());
    const int fd = ::openat(dir.get(), temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      file.reset(fd);
      break;
    }
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  if (file.get() < 0) return std::unexpected(std::make_error_code(std::errc::file_exists));

  auto discard = [&](std::error_code ec) -> std::expected<void, std::error_code> {
    file.reset();
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return std::unexpected(ec);
  };

  if (!write_all(file.get(), bytes)) return discard(last_error());
  // The exclusive create applied the umask; an existing file's bits are put back exactly.
  if (S_ISREG(existing.st_mode) && ::fchmod(file.get(), mode) != 0) return discard(last_error());
  if (::fsync(file.get()) != 0) return discard(last_error());
  if (file.close_checked() != 0) return discard(last_error());

  int renamed = 0;
  if (options.overwrite == Overwrite::Refuse) {
    renamed = ::renameat2(dir.get(), temp.c_str(), dir.get(), name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // File systems without RENAME_NOREPLACE: a hard link fails on an existing name too.
      renamed = ::linkat(dir.get(), temp.c_str(), dir.get(), name.c_str(), 0);
      if (renamed == 0) ::unlinkat(dir.get(), temp.c_str(), 0);
    }
  } else {
    renamed = ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str());
  }
  if (renamed != 0) return discard(last_error());
  ::fsync(dir.get());
  return {};
}

std::expected<void, std::error_code> replace_file(const fs::path& target, std::string_view bytes,
                                                  AtomicWriteOptions options) {
  return replace_file(target,
                      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      options);
}

namespace {

// One file of a set, written to its temporary sibling and waiting to be renamed.
struct Staged {
  Fd dir;
  std::string name;
  std::string temp;
  bool existed = false;  // a regular file stood at the target when it was staged
};

// How a staged file was put in place.
enum class Placed { Created, Swapped, Replaced };

std::expected<Staged, std::error_code> stage_file(const FileWrite& file) {
  Staged staged;
  const fs::path folder = file.target.has_parent_path() ? file.target.parent_path() : fs::path(".");
  staged.name = file.target.filename().native();
  staged.dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (staged.dir.get() < 0) return std::unexpected(last_error());
  if (file.options.folder) {
    struct stat opened {};
    if (::fstat(staged.dir.get(), &opened) != 0) return std::unexpected(last_error());
    if (FileIdentity{static_cast<std::uint64_t>(opened.st_dev),
                     static_cast<std::uint64_t>(opened.st_ino)} != *file.options.folder) {
      return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    }
  }
  if (staged.name.empty() || staged.name == "." || staged.name == "..") {
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  mode_t mode = static_cast<mode_t>(file.options.mode);
  struct stat existing {};
  if (::fstatat(staged.dir.get(), staged.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (file.options.overwrite == Overwrite::Refuse) {
      return std::unexpected(std::make_error_code(std::errc::file_exists));
    }
    if (S_ISDIR(existing.st_mode)) {
      return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    if (S_ISREG(existing.st_mode)) {
      mode = existing.st_mode & 07777;
      staged.existed = true;
    }
  }

  Fd out;
  for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
    staged.temp = fmt::format("{}.{}.ornel-tmp", staged.name, unique_suffix());
    const int fd = ::openat(staged.dir.get(), staged.temp.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0)
      out.reset(fd);
    else if (errno != EEXIST)
      return std::unexpected(last_error());
  }
  if (out.get() < 0) return std::unexpected(std::make_error_code(std::errc::file_exists));
  const auto discard = [&](std::error_code ec) -> std::expected<Staged, std::error_code> {
    out.reset();
    ::unlinkat(staged.dir.get(), staged.temp.c_str(), 0);
    return std::unexpected(ec);
  };
  if (!write_all(out.get(), file.bytes)) return discard(last_error());
  if (staged.existed && ::fchmod(out.get(), mode) != 0) return discard(last_error());
  if (::fsync(out.get()) != 0) return discard(last_error());
  if (out.close_checked() != 0) return discard(last_error());
  return staged;
}

// Renames the staged file to its target without replacing anything.
int rename_new(const Staged& s) {
  int r = ::renameat2(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
    r = ::linkat(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str(), 0);
    if (r == 0) ::unlinkat(s.dir.get(), s.temp.c_str(), 0);
  }
  return r;
}

// Puts one staged file in place. A file it replaces is swapped to the temporary name,
// where it waits until the whole set is in place.
std::expected<Placed, std::error_code> place(const Staged& s, Overwrite overwrite) {
  if (overwrite == Overwrite::Refuse) {
    if (rename_new(s) != 0) return std::unexpected(last_error());
    return Placed::Created;
  }
  if (::renameat2(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat swapped {};
    if (::fstatat(s.dir.get(), s.temp.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(swapped.st_mode)) {
      // A folder took the file's place after it was checked: put it back untouched.
      ::renameat2(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str(), RENAME_EXCHANGE);
      return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    }
    return Placed::Swapped;
  }
  if (errno == ENOENT) {
    // Nothing stands at the target (any more): a plain new file.
    if (rename_new(s) != 0) return std::unexpected(last_error());
    return Placed::Created;
  }
  if (errno != EINVAL && errno != ENOSYS) return std::unexpected(last_error());
  if (::renameat(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str()) != 0) {
    return std::unexpected(last_error());
  }
  return Placed::Replaced;
}

}  // namespace

std::expected<void, FileSetError> replace_files(std::span<const FileWrite> files) {
  std::vector<Staged> staged;
  staged.reserve(files.size());
  const auto drop_temps = [&](std::size_t from) {
    for (std::size_t i = from; i < staged.size(); ++i) {
      ::unlinkat(staged[i].dir.get(), staged[i].temp.c_str(), 0);
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto one = stage_file(files[i]);
    if (!one) {
      drop_temps(0);
      return std::unexpected(FileSetError{i, one.error()});
    }
    staged.push_back(std::move(*one));
  }

  std::vector<Placed> placed;
  placed.reserve(files.size());
  for (std::size_t i = 0; i < staged.size(); ++i) {
    auto done = place(staged[i], files[i].options.overwrite);
    if (done) {
      placed.push_back(*done);
      continue;
    }
    // Undo in reverse order; what this set wrote is removed, what it swapped out returns.
    for (std::size_t j = placed.size(); j-- > 0;) {
      const Staged& s = staged[j];
      if (placed[j] == Placed::Swapped) {
        ::renameat2(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str(), RENAME_EXCHANGE);
        ::unlinkat(s.dir.get(), s.temp.c_str(), 0);
      } else {
        ::unlinkat(s.dir.get(), s.name.c_str(), 0);
      }
    }
    drop_temps(i);
    return std::unexpected(FileSetError{i, done.error()});
  }
  for (std::size_t i = 0; i < staged.size(); ++i) {
    if (placed[i] == Placed::Swapped) ::unlinkat(staged[i].dir.get(), staged[i].temp.c_str(), 0);
    ::fsync(staged[i].dir.get());
  }
  return {};
}

std::expected<void, std::string> write_atomic(const fs::path& target,
                                              std::span<const std::uint8_t> bytes,
                                              AtomicWriteOptions options) {
  auto r = replace_file(target, bytes, options);
  if (!r) {
    return std::unexpected(
        fmt::format("Cannot write \"{}\": {}", display_path(target), system_error_text(r.error())));
  }
  return {};
}

std::expected<void, std::string> write_atomic(const fs::path& target, std::string_view bytes,
                                              AtomicWriteOptions options) {
  return write_atomic(target,
                      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      options);
}

std::optional<std::string> read_file_capped(const fs::path& path, std::size_t cap) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out;
  std::array<char, 16384> buf{};
  while (true) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > cap) return std::nullopt;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace ornel
