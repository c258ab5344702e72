// Thin adapter over POSIX descriptors for the stdio transport.
#include "mcp/stdio_transport.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace ornel::mcp {
namespace {

constexpr std::size_t kReadChunk = 8 * 1024;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool FdLineSink::write_line(std::string_view line) {
  std::string frame;
  frame.reserve(line.size() + 1);
  frame.append(line);
  frame.push_back('\n');
  std::lock_guard lock(m_mutex);
  if (m_failed) return false;
  if (!write_all(m_fd, frame)) m_failed = true;
  return !m_failed;
}

void start_line_reader(int fd, std::shared_ptr<Session> session) {
  std::thread([fd, session = std::move(session)] {
    std::string pending;
    char buffer[kReadChunk];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t nl = pending.find('\n'); nl != std::string::npos;
           nl = pending.find('\n', start)) {
        session->feed_line(pending.substr(start, nl - start));
        start = nl + 1;
      }
      pending.erase(0, start);
    }
    if (!pending.empty()) session->feed_line(std::move(pending));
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

std::string process_id_text() { return std::to_string(::getpid()); }

}  // namespace ornel::mcp
