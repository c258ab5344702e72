/*
 * Keeps one running instance per user over a Unix stream socket in a private folder. A later start
 * calls hand_over, which sends its arguments and working folder as one JSON line and waits for
 * "ok". The first start calls listen, whose thread accepts connections, checks the peer's uid,
 * parses the line and passes it to the callback. Destruction stops that thread and removes the
 * socket file.
 */
#include "host/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/json.h"
#include "core/log.h"

namespace ornel::host::gtk {
namespace {

// Caps a line sent without a newline at 1 MiB; read_line gives up once its buffer grows past this.
constexpr std::size_t kMaxMessage = 1 << 20;
// Applies to each wait for data, not to the whole line.
constexpr int kPeerTimeoutMs = 2000;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// SO_PEERCRED reports the peer's credentials; failing to read them counts as another user.
bool same_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

std::expected<sockaddr_un, std::string> address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, so a path as long as the array is refused.
  if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Writes all of `data` or fails.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one line (without its end) within the time limit.
std::optional<std::string> read_line(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kPeerTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
    // Anything after the first newline is dropped.
    if (const auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
    if (out.size() > kMaxMessage) return std::nullopt;
  }
}

}  // namespace

std::string default_runtime_dir() {
  // Each variable is used only when it holds an absolute path; with neither set and uid 1000 the
  // result is "/tmp/ornel-desktop-1000".
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') return xdg;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
  return base + "/ornel-desktop-" + std::to_string(getuid());
}

std::expected<std::string, std::string> SingleInstance::socket_path(const std::string& folder,
                                                                    const std::string& identifier) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(errno_text(folder));
  struct stat st {};
  // lstat does not follow links, so a symlink in the folder's place fails the directory check.
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_text(folder));
  // Any group or other permission bit refuses the folder; for example, 0755 fails and 0700 passes.
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0) {
    return std::unexpected("the folder " + folder + " is not private to this user");
  }
  return folder + "/" + identifier + ".instance";
}

std::expected<bool, std::string> SingleInstance::hand_over(const std::string& path,
                                                           const HandOver& mine) {
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text("socket"));
  auto closer = std::unique_ptr<int, void (*)(int*)>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    // A missing file or a refused connection means no instance is running, so the caller should
    // listen itself.
    if (errno == ENOENT || errno == ECONNREFUSED) return false;
    return std::unexpected(errno_text("connect " + path));
  }
  // Never hand our arguments to a listener of another user.
  if (!same_user(fd))
    return std::unexpected(std::string("the running instance belongs to another user"));
  const Json message = {{"args", mine.args}, {"cwd", mine.cwd}};
  // With indent -1 the JSON holds no newline, so the trailing "\n" ends the message. The replace
  // handler keeps invalid UTF-8 in an argument from throwing.
  if (!write_all(fd, message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n")) {
    return std::unexpected(errno_text("send"));
  }
  auto ack = read_line(fd);
  if (!ack || *ack != "ok")
    return std::unexpected(std::string("the running instance did not answer"));
  return true;
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::listen(
    const std::string& path, Received received) {
  auto addr = address_of(path);
  if (!addr) return std::unexpected(addr.error());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text("socket"));
  // The 0077 umask creates the socket file without access for others; it is restored on every path
  // below.
  const mode_t old = ::umask(0077);
  int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
  if (bound != 0 && errno == EADDRINUSE) {
    // A socket file left by an instance that ended without removing it: nobody answers.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The file is stale only when a connect is refused. If another instance accepts, the existing
    // file is kept and the bind error stands.
    const bool stale =
        probe >= 0 &&
        ::connect(probe, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 &&
        errno == ECONNREFUSED;
    if (probe >= 0) ::close(probe);
    if (stale) {
      ::unlink(path.c_str());
      bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    } else {
      // errno is set again because the probe's calls may have changed it, and the error text below
      // reads it.
      errno = EADDRINUSE;
    }
  }
  ::umask(old);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    const std::string error = errno_text("bind " + path);
    ::close(fd);
    return std::unexpected(error);
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(fd, path, std::move(received)));
}

SingleInstance::SingleInstance(int fd, std::string path, Received received)
    : m_fd(fd), m_path(std::move(path)), m_received(std::move(received)) {
  // The thread starts after every member is initialised, since m_thread is declared last.
  m_thread = std::thread([this] { loop(); });
}

// After m_stop is set, the loop sees it within one 200 ms poll; a read already in progress can
// still wait up to kPeerTimeoutMs per wait. The socket is closed only after the join, so the
// thread never polls a closed descriptor.
SingleInstance::~SingleInstance() {
  m_stop = true;
  ::shutdown(m_fd, SHUT_RDWR);
  if (m_thread.joinable()) m_thread.join();
  ::close(m_fd);
  ::unlink(m_path.c_str());
}

void SingleInstance::loop() {
  while (!m_stop) {
    pollfd p{m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 200);
    if (m_stop) return;
    if (ready <= 0) continue;
    const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (!same_user(client)) {
      log_line("avvio successivo rifiutato: utente diverso");
      ::close(client);
      continue;
    }
    auto line = read_line(client);
    std::optional<HandOver> got;
    if (line) {
      try {
        const Json message = Json::parse(*line);
        HandOver h;
        // A missing "args" or a non-string element throws, and that start is ignored; "cwd"
        // defaults to empty.
        for (const Json& a : message.at("args")) h.args.push_back(a.get<std::string>());
        h.cwd = message.value("cwd", std::string());
        got = std::move(h);
      } catch (const std::exception&) {
        got.reset();
      }
    }
    // A bad message gets no "ok", so the sender reports no answer. The reply is sent and the
    // client closed before the callback runs, so the later start does not wait for the callback.
    if (got) write_all(client, "ok\n");
    ::close(client);
    if (got && m_received) m_received(std::move(*got));
  }
}

}  // namespace ornel::host::gtk
