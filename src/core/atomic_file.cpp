// Thin adapter over the POSIX file calls that atomic replacement needs (exclusive create
// without following links, fsync, rename relative to the folder's descriptor).
#include "core/atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/sys_error.h"

namespace ornel {
namespace {

std::error_code last_error() { return last_system_error(); }

std::string unique_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                          static_cast<std::uint64_t>(::getpid())};
  return fmt::format("{:012x}", rng() & 0xFFFFFFFFFFFFull);
}

}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

// One file of a set, written to its temporary sibling and waiting to be renamed.
struct Staged {
  UniqueFd dir;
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
  auto dir = open_file(folder, O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(dir.error());
  staged.dir = std::move(*dir);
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
  // An existing file keeps its permission bits.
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

  UniqueFd out;
  for (int attempt = 0; attempt < 16 && !out; ++attempt) {
    staged.temp = fmt::format("{}.{}.ornel-tmp", staged.name, unique_suffix());
    auto created = create_exclusive_at(staged.dir.get(), staged.temp, static_cast<fs::perms>(mode));
    if (created)
      out = std::move(*created);
    else if (created.error() != std::errc::file_exists)
      return std::unexpected(created.error());
  }
  if (!out) return std::unexpected(std::make_error_code(std::errc::file_exists));
  const auto discard = [&](std::error_code ec) -> std::expected<Staged, std::error_code> {
    out.reset();
    ::unlinkat(staged.dir.get(), staged.temp.c_str(), 0);
    return std::unexpected(ec);
  };
  if (auto written = write_all(out.get(), file.bytes); !written) return discard(written.error());
  // The exclusive create applied the umask; an existing file's bits are put back exactly.
  if (staged.existed && ::fchmod(out.get(), mode) != 0) return discard(last_error());
  if (auto closed = sync_and_close(out); !closed) return discard(closed.error());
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

}  // namespace

// The file is staged as one of a set would be, then renamed over its target.
std::expected<void, std::error_code> replace_file(const fs::path& target,
                                                  std::span<const std::uint8_t> bytes,
                                                  AtomicWriteOptions options) {
  auto staged = stage_file(FileWrite{target, bytes, options});
  if (!staged) return std::unexpected(staged.error());
  const Staged& s = *staged;
  const int renamed = options.overwrite == Overwrite::Refuse
                          ? rename_new(s)
                          : ::renameat(s.dir.get(), s.temp.c_str(), s.dir.get(), s.name.c_str());
  if (renamed != 0) {
    const std::error_code ec = last_error();
    ::unlinkat(s.dir.get(), s.temp.c_str(), 0);
    return std::unexpected(ec);
  }
  ::fsync(s.dir.get());
  return {};
}

std::expected<void, std::error_code> replace_file(const fs::path& target, std::string_view bytes,
                                                  AtomicWriteOptions options) {
  return replace_file(target,
                      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      options);
}

namespace {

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
  auto text = read_file_text(path, cap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace ornel
