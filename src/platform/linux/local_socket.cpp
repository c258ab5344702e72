// Private Unix stream sockets: the 0700 folder, binding with the stale-file rule, and the
// peer's user through SO_PEERCRED.
#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/folders.h"

namespace ornel::platform {
namespace {

constexpr std::string_view kFolderName = "ornel-desktop-live";

// errno is read at the call, so callers build the text right after the failing call and before
// close or unlink, which may change it.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

std::optional<fs::path> cache_dir() {
  // Only an absolute value counts, so an empty or relative XDG_CACHE_HOME falls through to the
  // home folder's .cache.
  if (const char* v = std::getenv("XDG_CACHE_HOME"); v != nullptr && *v == '/') return fs::path(v);
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

std::expected<sockaddr_un, std::string> address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // One byte must stay free for the terminating NUL: with Linux's 108-byte sun_path, a path of at
  // most 107 characters fits.
  if (text.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Whether something accepts connections at the address.
bool answers(const sockaddr_un& addr) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;  // cannot tell: leave the file alone
  const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(probe);
  // A refused connection, which is what a file left behind by an ended process gives, means nobody
  // answers.
  return connected;
}

}  // namespace

std::expected<fs::path, std::string> private_socket_path_in(const fs::path& base,
                                                            std::string_view name) {
  const fs::path folder = base / std::string(kFolderName);
  const std::string text = folder.string();
  std::error_code ec;
  // Failures here are ignored, because the mkdir below reports its own.
  fs::create_directories(base, ec);
  // EEXIST is accepted because the folder may remain from an earlier run; whatever is there is
  // checked next.
  if (::mkdir(text.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(text));
  struct stat st {};
  // lstat rather than stat, so a symbolic link at this name is seen as a link and refused by the
  // S_ISDIR test.
  if (::lstat(text.c_str(), &st) != 0) return std::unexpected(errno_text(text));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return std::unexpected("the folder " + text + " does not belong to this user");
  }
  // Group or other bits are cleared: for example, a mode of 0755 gives 0755 & 0077 = 0055, which
  // is non-zero, so the folder is set to 0700.
  if ((st.st_mode & 0077) != 0 && ::chmod(text.c_str(), 0700) != 0) {
    return std::unexpected(errno_text(text));
  }
  return folder / std::string(name);
}

std::expected<fs::path, std::string> private_socket_path(std::string_view name) {
  std::optional<fs::path> base = runtime_dir();
  if (!base) base = cache_dir();
  if (!base) return std::unexpected(std::string("no runtime or cache folder for the user"));
  return private_socket_path_in(*base, name);
}

std::expected<int, std::string> listen_private_socket(const fs::path& path) {
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text("socket"));
  // The socket file created by bind gets at most 0600 from the start; the old mask is put back
  // after both bind attempts.
  const mode_t old = ::umask(0177);
  int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  if (bound != 0 && errno == EADDRINUSE) {
    // A file left by a process that ended: nobody answers on it.
    if (!answers(*addr)) {
      ::unlink(path.c_str());
      bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    } else {
      // The probe's socket calls may have changed errno, so it is set again and the error text
      // reports the address as in use.
      errno = EADDRINUSE;
    }
  }
  ::umask(old);
  if (bound != 0) {
    const std::string error = errno_text(path.string());
    ::close(fd);
    return std::unexpected(error);
  }
  // If chmod or listen fails, the file just bound is unlinked so that no dead socket file stays at
  // the path.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const std::string error = errno_text(path.string());
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return fd;
}

bool peer_is_current_user(int native_handle) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(native_handle, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

}  // namespace ornel::platform
