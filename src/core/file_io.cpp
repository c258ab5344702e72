// Thin adapter over the POSIX file calls behind file_io.h.
#include "core/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/populated_buffer.h"

namespace ornel {

// Closes the descriptor this holder had, takes over the other's, and leaves the other empty.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() noexcept { return std::exchange(m_fd, -1); }

void UniqueFd::reset(int fd) noexcept {
  // A negative value means empty, so only a held descriptor is closed. A close failure is dropped
  // here; close() is the way to see it.
  if (m_fd >= 0) (void)::close(m_fd);
  m_fd = fd;
}

std::expected<void, std::error_code> UniqueFd::close() {
  // Releases first, so the holder is empty whatever close returns.
  if (::close(release()) != 0) return std::unexpected(last_system_error());
  return {};
}

// Reads errno when called, so it must run right after the failing call, before anything else can
// change errno.
std::error_code last_system_error() { return {errno, std::system_category()}; }

namespace {

// Turns open's result into a holder, or into the error code when open returned a negative value.
std::expected<UniqueFd, std::error_code> held(int fd) {
  if (fd < 0) return std::unexpected(last_system_error());
  return UniqueFd(fd);
}

// O_EXCL together with O_NOFOLLOW refuses any existing name, a symbolic link included, so a create
// always makes a new file and never writes through a link.
constexpr int kExclusiveFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// read_file_bytes and read_file_text: `Bytes` is a container of byte-sized elements.
template <class Bytes>
std::expected<Bytes, std::error_code> read_capped(const fs::path& path, std::uint64_t cap) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; a regular file ignores it.
  auto fd = open_file(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  struct stat st {};
  // Type and size come from the opened descriptor, not the path, so the checks apply to the very
  // file that is read.
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(last_system_error());
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(std::make_error_code(S_ISDIR(st.st_mode) ? std::errc::is_a_directory
                                                                    : std::errc::not_supported));
  }
  const auto too_large = std::make_error_code(std::errc::file_too_large);
  if (static_cast<std::uint64_t>(st.st_size) > cap) return std::unexpected(too_large);

  // Sized from fstat. A file that reports 0 bytes skips this loop and is read entirely through the
  // chunk loop below.
  auto bytes = populated_buffer<Bytes>(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd->get(), bytes.data() + done, bytes.size() - done);
    // EINTR is retried. A zero read before the buffer is full means the file shrank after fstat.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_system_error());
    if (n == 0) {
      bytes.resize(done);  // shrunk since the fstat
      return bytes;
    }
    done += static_cast<std::size_t>(n);
  }
  // Grown since the fstat: what follows comes through a small buffer, so a file that did
  // not grow is read without moving the bytes, and one that did is still held to the cap.
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd->get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_system_error());
    if (n == 0) return bytes;
    // bytes.size() never exceeds cap here, so cap - bytes.size() cannot wrap; a chunk larger than
    // the remaining room fails with EFBIG.
    if (static_cast<std::uint64_t>(n) > cap - bytes.size()) return std::unexpected(too_large);
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace

std::expected<UniqueFd, std::error_code> open_file(const fs::path& path, int flags,
                                                   fs::perms mode) {
  // O_CLOEXEC is always added so the descriptor is not inherited across exec; mode matters only
  // when the flags create the file.
  return held(::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode)));
}

std::expected<UniqueFd, std::error_code> create_exclusive(const fs::path& path, fs::perms mode) {
  return held(::open(path.c_str(), kExclusiveFlags, static_cast<mode_t>(mode)));
}

std::expected<UniqueFd, std::error_code> create_exclusive_at(int folder, const std::string& name,
                                                             fs::perms mode) {
  // Works as create_exclusive does, but the name is resolved relative to the open folder
  // descriptor, so a later change to the folder's path does not redirect the create.
  return held(::openat(folder, name.c_str(), kExclusiveFlags, static_cast<mode_t>(mode)));
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  // A write may take fewer bytes than asked, so the loop resumes from the offset already written.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_system_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  return write_all(fd,
                   std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<void, std::error_code> sync_and_close(UniqueFd& fd) {
  // The close runs even when fsync failed, so the holder is always emptied. The fsync error takes
  // precedence over a close error.
  const std::error_code synced = ::fsync(fd.get()) == 0 ? std::error_code() : last_system_error();
  auto closed = fd.close();
  if (synced) return std::unexpected(synced);
  return closed;
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_file_bytes(const fs::path& path,
                                                                          std::uint64_t cap) {
  return read_capped<std::vector<std::uint8_t>>(path, cap);
}

std::expected<std::string, std::error_code> read_file_text(const fs::path& path,
                                                           std::uint64_t cap) {
  return read_capped<std::string>(path, cap);
}

std::expected<fs::path, std::error_code> create_unique_folder(const fs::path& parent,
                                                              std::string_view prefix) {
  // mkdtemp replaces the trailing XXXXXX in place, so on success the buffer holds the created
  // path; prefix "run-" under /tmp gives /tmp/run-XXXXXX before the call.
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).native();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(last_system_error());
  return fs::path(std::move(pattern));
}

}  // namespace ornel
