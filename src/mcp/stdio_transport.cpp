// Thin adapter over POSIX descriptors for the stdio transport.
#include "mcp/stdio_transport.h"

#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace ornel::mcp {
namespace {

// Each read of the transport takes at most this many bytes.
constexpr std::size_t kReadChunk = 64 * 1024;
// Lines at least this long bypass holding, and a held batch is written once it reaches this size.
constexpr std::size_t kHeldBytes = 64 * 1024;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full non-blocking descriptor is waited on with poll until writable, then the write is
      // retried.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return false;
    }
    // Partial writes advance past the bytes written and the loop writes the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The line and its line feed in one system call where the descriptor takes them whole.
bool write_line_feed(int fd, std::string_view line) {
  static const char kFeed = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()},
                    {const_cast<char*>(&kFeed), 1}};
  const ssize_t n = ::writev(fd, parts, 2);
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // On a transient failure the line and its feed are written separately by write_all, which
    // retries.
    return write_all(fd, line) && write_all(fd, "\n");
  }
  const auto done = static_cast<std::size_t>(n);
  // A count of line.size() + 1 means both parts went out; a 10-byte line with writev returning 4
  // writes the remaining 6 bytes and then the feed, and returning 10 writes an empty rest and then
  // the feed.
  if (done > line.size()) return true;
  return write_all(fd, line.substr(done)) && write_all(fd, "\n");
}

}  // namespace

bool FdLineSink::write_line(std::string_view line) {
  std::lock_guard lock(m_mutex);
  // Once a write has failed the sink stays failed and refuses every later line.
  if (m_failed) return false;
  if (m_holds > 0 && line.size() < kHeldBytes) {
    m_held.append(line);
    m_held.push_back('\n');
    if (m_held.size() >= kHeldBytes) flush_held();
    return !m_failed;
  }
  // A line written directly first flushes any held lines, so output keeps the order of write_line
  // calls.
  flush_held();
  if (!m_failed && !write_line_feed(m_fd, line)) m_failed = true;
  return !m_failed;
}

void FdLineSink::hold() {
  std::lock_guard lock(m_mutex);
  ++m_holds;
}

void FdLineSink::release() {
  std::lock_guard lock(m_mutex);
  // Holds nest: only the outermost release flushes, and a release without a hold is ignored.
  if (m_holds > 0 && --m_holds == 0) flush_held();
}

void FdLineSink::flush_held() {
  if (m_held.empty()) return;
  if (!m_failed && !write_all(m_fd, m_held)) m_failed = true;
  // Held text is dropped even when its write failed, since the sink is then failed.
  m_held.clear();
}

std::size_t LineSplitter::next_line_end() {
  const std::size_t from = m_scanned;
  // m_scanned marks where the last search stopped, so bytes already searched are not searched
  // again.
  if (from >= m_pending.size()) return std::string::npos;
  const void* hit = std::memchr(m_pending.data() + from, '\n', m_pending.size() - from);
  if (hit == nullptr) {
    m_examined += m_pending.size() - from;
    m_scanned = m_pending.size();
    return std::string::npos;
  }
  const auto nl = static_cast<std::size_t>(static_cast<const char*>(hit) - m_pending.data());
  m_examined += nl + 1 - from;
  return nl;
}

std::string LineSplitter::take_line(std::size_t nl) {
  std::string line;
  // A 100-byte buffer with its feed at 70 moves the buffer into the line, keeps its first 70
  // bytes, and copies only the 29 bytes after the feed.
  if (m_start == 0 && nl + 1 >= m_pending.size() / 2) {
    // The line is most of the buffer: the buffer becomes the line, the short rest is copied.
    std::string rest = m_pending.substr(nl + 1);
    line = std::exchange(m_pending, std::move(rest));
    line.resize(nl);
    m_scanned = 0;
    return line;
  }
  // Otherwise the line is copied out and m_start moves past its feed; drop_taken compacts the
  // buffer later.
  line.assign(m_pending, m_start, nl - m_start);
  m_start = nl + 1;
  m_scanned = m_start;
  return line;
}

void LineSplitter::drop_taken() {
  if (m_start == 0) return;
  m_pending.erase(0, m_start);
  m_scanned -= m_start;
  m_start = 0;
}

void start_line_reader(int fd, std::shared_ptr<Session> session) {
  std::thread([fd, session = std::move(session)] {
    LineSplitter lines;
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.get(), kReadChunk);
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes is end of input; any error other than EINTR also ends reading.
      if (n <= 0) break;
      // The answers to the lines of one read go out together once they are all handled.
      session->hold_answers();
      lines.feed(std::string_view(buffer.get(), static_cast<std::size_t>(n)),
                 [&](std::string line) { session->feed_line(std::move(line)); });
      session->release_answers();
    }
    // Text after the last line feed is fed as a final line.
    if (std::string rest = lines.finish(); !rest.empty()) session->feed_line(std::move(rest));
    // end_input always follows the last line, which is what ends serve().
    session->end_input();
  }).detach();
}

void start_stdin_reader(std::shared_ptr<Session> session) {
  start_line_reader(STDIN_FILENO, std::move(session));
}

std::shared_ptr<LineSink> stdout_sink() {
  ::signal(SIGPIPE, SIG_IGN);
  return std::make_shared<FdLineSink>(STDOUT_FILENO);
}

void write_stderr_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  (void)write_all(STDERR_FILENO, line);
}

}  // namespace ornel::mcp

namespace ornel::mcp {

// The process id as decimal text.
std::string process_id_text() { return std::to_string(::getpid()); }

}  // namespace ornel::mcp
