// The program's end of the extension's byte path: the listening socket, the records the
// extension sends (greeting, pages it holds, call bodies) and the bytes replies handed to it.
#include "host/gtk/web_extension_channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/log.h"
#include "core/populated_buffer.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/single_instance.h"
#include "host/gtk/web_extension_protocol.h"

namespace ornel::host::gtk {
namespace {

namespace fs = std::filesystem;
using webext::Kind;
using webext::Record;

// The file whose presence makes a candidate folder count as the extension's folder in
// holds_library.
constexpr std::string_view kLibraryFile = "libornel-webext.so";
// Bodies the page never named in a call (it navigated away) are dropped after this.
constexpr auto kBodyLife = std::chrono::seconds(120);
// At this many stored bodies, a new Body record is logged and dropped. Its descriptor is still
// closed by the guard in read_records.
constexpr std::size_t kMaxPendingBodies = 64;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Returns early only when the lengths differ. Otherwise every byte pair is XOR-ed into one
// accumulator, so the loop runs the full length wherever the first mismatch lies.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads a whole regular file of at most kMaxBytes from its start.
std::expected<Bytes, std::string> read_memory_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text("fstat"));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a memory file"));
  // The size is checked before allocating, so the buffer never exceeds webext::kMaxBytes. A
  // negative st_size is refused rather than cast to a huge unsigned value.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > webext::kMaxBytes) {
    return std::unexpected(std::string("too large"));
  }
  auto out = populated_buffer<Bytes>(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  // pread with an explicit offset reads from the file's start whatever the descriptor's own
  // position is.
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno_text("read"));
    if (n == 0) break;  // shrunk meanwhile: what is there
    done += static_cast<std::size_t>(n);
  }
  // If the file shrank during the loop, the buffer is cut to the bytes actually read.
  out.resize(done);
  return out;
}

// A sealed memory file holding `bytes`; -1 on failure.
int memory_file_of(const Bytes& bytes) {
  // MFD_ALLOW_SEALING is needed here, or the F_ADD_SEALS call below could not add seals after the
  // bytes are written.
  const int fd = ::memfd_create("ornel-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin forever without progress.
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  (void)::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  return fd;
}

// One record with at most one descriptor; false when none was read. `fd` gets a received
// descriptor (closed by the caller), `closed` is set when the peer is gone or broke the rules.
bool receive(int socket, Record& record, int& fd, bool& closed) {
  const webext::Received got = webext::receive_record(socket, record);
  fd = got.fd;
  // EAGAIN or EWOULDBLOCK only means nothing is waiting, and the connection stays open. Any other
  // recvmsg error marks it closed.
  if (got.size < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) closed = true;
    return false;
  }
  // A size of 0 means the peer shut down. A partial record, a wrong magic, truncated data or
  // control bytes, or more than one descriptor also ends the connection, and the caller gets fd -1
  // because it is closed here.
  if (got.size == 0 || static_cast<std::size_t>(got.size) != sizeof record ||
      record.magic != webext::kMagic || (got.flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
      got.descriptors > 1) {
    if (fd >= 0) ::close(fd);
    fd = -1;
    closed = true;
    return false;
  }
  return true;
}

// Empty when /proc/self/exe cannot be read. find_web_extensions_dir then has no fallback
// candidates.
std::string exe_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

bool holds_library(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / kLibraryFile, ec);
}

// One callback serves both the listening socket and every connection, and each wake-up runs a full
// poll. Returning G_SOURCE_CONTINUE keeps the source; connection sources are removed in
// close_connection.
gboolean on_socket_ready(gint, GIOCondition, gpointer self) {
  static_cast<WebExtensionChannel*>(self)->poll();
  return G_SOURCE_CONTINUE;
}

}  // namespace

// Page id 0 stands for a null view.
std::uint64_t page_id_of(WebKitWebView* view) {
  return view != nullptr ? webkit_web_view_get_page_id(view) : 0;
}

std::expected<std::unique_ptr<WebExtensionChannel>, std::string> WebExtensionChannel::listen(
    const std::string& folder, TokenOf token_of) {
  // An existing folder is accepted. lstat rather than stat is used, so a symlink at that path
  // fails the S_ISDIR check below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(folder));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_text(folder));
  // The folder must be a directory owned by the current uid with no group or other permission
  // bits. For example, mode 0700 passes and 0750 fails.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    return std::unexpected("the folder " + folder + " is not private to this user");
  }
  std::string path = folder + "/ornel-webext-" + random_token().substr(0, 16) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path plus its NUL terminator, so a path whose size equals the array's
  // size is already refused.
  if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // SOCK_SEQPACKET keeps record boundaries, so one recvmsg yields one whole Record. Non-blocking
  // mode keeps accept and receive inside poll from ever waiting.
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errno_text("socket"));
  // The socket file is narrowed to 0600 right after bind. On any failure the descriptor is closed
  // and the file removed, so nothing is left behind.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    auto error = errno_text(path);
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(error);
  }
  return std::unique_ptr<WebExtensionChannel>(
      new WebExtensionChannel(fd, std::move(path), std::move(token_of)));
}

// A fresh secret is drawn per channel. load_into hands it to the extension, and its Hello must
// repeat it.
WebExtensionChannel::WebExtensionChannel(int fd, std::string path, TokenOf token_of)
    : m_listen(fd), m_path(std::move(path)), m_secret(random_token()),
      m_token_of(std::move(token_of)) {}

WebExtensionChannel::~WebExtensionChannel() {
  // Closing runs from last to first, so erasing one entry never shifts the indices still to be
  // closed.
  for (std::size_t i = m_connections.size(); i > 0; --i) close_connection(i - 1);
  if (m_listen_source != 0) g_source_remove(m_listen_source);
  ::close(m_listen);
  ::unlink(m_path.c_str());
}

// The start-up data is a "(ss)" variant: the socket path, then the secret.
void WebExtensionChannel::load_into(WebKitWebContext* context, const std::string& extensions_dir) {
  webkit_web_context_set_web_extensions_directory(context, extensions_dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ss)", m_path.c_str(), m_secret.c_str()));
}

// Connections accepted before this call, for example by a poll from take_body, get their sources
// here. watch_connection skips any that already have one.
void WebExtensionChannel::watch() {
  m_watching = true;
  m_listen_source = g_unix_fd_add(m_listen, G_IO_IN, on_socket_ready, this);
  for (auto& c : m_connections) watch_connection(*c);
}

void WebExtensionChannel::watch_connection(Connection& connection) {
  // Until watch is called, connections get no source and are read only by explicit poll calls.
  if (!m_watching || connection.source != 0) return;
  connection.source = g_unix_fd_add(connection.fd,
                                    static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                    on_socket_ready, this);
}

void WebExtensionChannel::accept_waiting() {
  for (;;) {
    // The loop ends when accept4 fails, which on this non-blocking socket includes no connection
    // waiting.
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    // Peers whose SO_PEERCRED uid differs from this process's uid are closed at once.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      log_fmt("estensione web: connessione rifiutata (altro utente)");
      ::close(fd);
      continue;
    }
    // Connections are held by unique_ptr, so references to them stay valid while the vector grows.
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    watch_connection(*connection);
    m_connections.push_back(std::move(connection));
  }
}

// Page mappings for this fd are erased before the fd is closed, so a later connection reusing the
// same number is not taken as their holder.
void WebExtensionChannel::close_connection(std::size_t index) {
  Connection& c = *m_connections[index];
  if (c.source != 0) g_source_remove(c.source);
  std::erase_if(m_page_connection, [&](const auto& entry) { return entry.second == c.fd; });
  ::close(c.fd);
  m_connections.erase(m_connections.begin() + static_cast<std::ptrdiff_t>(index));
}

bool WebExtensionChannel::read_records(Connection& connection) {
  for (;;) {
    Record record;
    int fd = -1;
    bool closed = false;
    // True (keep the connection) when no record is waiting, false when the peer is gone or broke
    // the rules.
    if (!receive(connection.fd, record, fd, closed)) return !closed;
    // Every descriptor is closed once this record is handled.
    auto guard = std::unique_ptr<int, void (*)(int*)>(&fd, [](int* p) {
      if (*p >= 0) ::close(*p);
    });
    // The first record must be Hello carrying the secret; anything else ends the connection. A
    // later Hello falls to the default case.
    if (!connection.greeted) {
      if (record.kind != Kind::Hello || !same_secret(webext::field(record.text), m_secret)) {
        log_fmt("estensione web: connessione rifiutata (saluto non valido)");
        return false;
      }
      connection.greeted = true;
      continue;
    }
    switch (record.kind) {
      case Kind::Page:
        // The connection that last announced a page becomes its holder.
        m_page_connection[record.page] = connection.fd;
        break;
      case Kind::Body: {
        const std::string id(webext::field(record.id));
        const auto token = m_token_of ? m_token_of(record.page) : std::nullopt;
        const auto holder = m_page_connection.find(record.page);
        // A body is stored only if all of these hold: it has a descriptor and a non-empty id, the
        // page's window token matches the record's text, and the page is held by this very
        // connection.
        if (fd < 0 || id.empty() || !token ||
            !same_secret(*token, webext::field(record.text)) || holder == m_page_connection.end() ||
            holder->second != connection.fd) {
          log_fmt("chiamata IPC rifiutata per la pagina {}: mittente sconosciuto", record.page);
          break;
        }
        // A duplicate id is refused rather than overwriting the body already waiting.
        if (m_bodies.size() >= kMaxPendingBodies || m_bodies.contains(id)) {
          log_fmt("byte della pagina {} rifiutati: troppe chiamate in attesa", record.page);
          break;
        }
        auto bytes = read_memory_file(fd);
        if (!bytes) {
          log_fmt("byte della pagina {} rifiutati: {}", record.page, bytes.error());
          break;
        }
        // The arrival time lets drop_stale_bodies expire bodies that are never taken.
        m_bodies.emplace(id, Body{record.page, std::move(*bytes), std::chrono::steady_clock::now()});
        break;
      }
      // A Hello after greeting, a Bytes record (a program-to-extension kind) or an unknown kind
      // ends the connection.
      default:
        return false;
    }
  }
}

void WebExtensionChannel::drop_stale_bodies() {
  const auto now = std::chrono::steady_clock::now();
  // The comparison is strict: a body stored at t=0 goes at the first poll after t=120s.
  std::erase_if(m_bodies, [&](const auto& entry) { return now - entry.second.at > kBodyLife; });
}

void WebExtensionChannel::poll() {
  accept_waiting();
  // i advances only for kept connections, because close_connection erases entry i and the next one
  // moves into its place.
  for (std::size_t i = 0; i < m_connections.size();) {
    if (read_records(*m_connections[i])) {
      ++i;
    } else {
      close_connection(i);
    }
  }
  drop_stale_bodies();
}

std::optional<Bytes> WebExtensionChannel::take_body(std::uint64_t page, std::string_view token,
                                                    std::string_view id) {
  // The extension sent the bytes before the page's call left it: they are waiting here.
  poll();
  const auto it = m_bodies.find(id);
  // The id must exist and belong to the same page.
  if (it == m_bodies.end() || it->second.page != page) return std::nullopt;
  const auto current = m_token_of ? m_token_of(page) : std::nullopt;
  // The token is checked against the window's current token at take time. On any refusal the body
  // stays stored until it expires.
  if (!current || !same_secret(*current, token)) return std::nullopt;
  // Moving the bytes out and erasing the entry makes each body single-use.
  Bytes bytes = std::move(it->second.bytes);
  m_bodies.erase(it);
  return bytes;
}

std::optional<std::string> WebExtensionChannel::push_bytes(std::uint64_t page,
                                                           std::string_view token,
                                                           const Bytes& bytes) {
  // Polling first makes the latest Page records count when choosing the holder.
  poll();
  const auto holder = m_page_connection.find(page);
  if (holder == m_page_connection.end() || bytes.size() > webext::kMaxBytes) return std::nullopt;
  Record record;
  record.kind = Kind::Bytes;
  record.page = page;
  // Each push gets a fresh random id, under which the page takes the bytes.
  std::string id = random_token();
  // Fails when the token or the id, plus its NUL, does not fit its field.
  if (!webext::set_field(record.text, token) || !webext::set_field(record.id, id)) return std::nullopt;
  const int fd = memory_file_of(bytes);
  if (fd < 0) return std::nullopt;
  // With MSG_DONTWAIT, a full socket yields nullopt instead of blocking. The local descriptor is
  // closed either way; the receiver gets its own through SCM_RIGHTS.
  const bool sent = webext::send_record(holder->second, record, fd, MSG_DONTWAIT);
  ::close(fd);
  if (!sent) return std::nullopt;
  return id;
}

std::optional<std::string> find_web_extensions_dir(const std::string& configured) {
  std::vector<fs::path> candidates;
  // A configured folder is the only candidate: no fallback is tried.
  if (!configured.empty()) {
    candidates.emplace_back(configured);
  } else {
#if defined(ORNEL_DEV_OVERRIDES)
    if (const char* dev = std::getenv("ORNEL_DEV_WEB_EXTENSIONS_DIR"); dev != nullptr && *dev != '\0') {
      candidates.emplace_back(dev);
    }
#endif
    if (candidates.empty()) {
      const fs::path here = exe_dir();
      if (!here.empty()) {
        // The relative path from the build setting is tried first, then a web-extensions folder
        // beside the program.
        candidates.push_back((here / ORNEL_WEB_EXTENSIONS_RELDIR).lexically_normal());
        candidates.push_back(here / "web-extensions");
      }
    }
  }
  for (const fs::path& dir : candidates) {
    // Relative paths are skipped. The first candidate holding the library wins.
    if (dir.is_absolute() && holds_library(dir)) return dir.string();
  }
  return std::nullopt;
}

std::unique_ptr<WebExtensionChannel> attach_web_extension(GtkApp& app,
                                                          const std::string& configured_dir,
                                                          const std::string& runtime_dir) {
  const auto dir = find_web_extensions_dir(configured_dir);
  if (!dir) {
    log_fmt("estensione web non trovata: i byte delle pagine passano per lo schema {}", kIpcScheme);
    return nullptr;
  }
  GtkApp* owner = &app;
  // The lambda captures a raw GtkApp pointer, so the app must outlive the channel.
  auto token_of = [owner](std::uint64_t page) -> std::optional<std::string> {
    for (const WindowPtr& w : owner->windows()) {
      auto gtk = std::dynamic_pointer_cast<GtkWebWindow>(w);
      // Only live GtkWebWindows are considered, and the first whose view's page id matches gives
      // its token.
      if (gtk && gtk->alive() && page_id_of(gtk->view()) == page) return gtk->token();
    }
    return std::nullopt;
  };
  auto channel = WebExtensionChannel::listen(
      runtime_dir.empty() ? default_runtime_dir() : runtime_dir, std::move(token_of));
  if (!channel) {
    log_fmt("estensione web non disponibile ({}): i byte delle pagine passano per lo schema {}",
            channel.error(), kIpcScheme);
    return nullptr;
  }
  (*channel)->load_into(app.context(), *dir);
  (*channel)->watch();
  return std::move(*channel);
}

}  // namespace ornel::host::gtk
