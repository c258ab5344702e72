// The MCP transport over standard input and output: lines read 64 KiB at a time on a
// reader thread and fed to the session; frames written whole through one locked writer.
// Standard output carries frames only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "mcp/session.h"

namespace ornel::mcp {

// Writes each line whole to a file descriptor; serialised between threads. Lines written
// while held are gathered (up to 64 KiB) and written with one system call.
class FdLineSink final : public LineSink {
 public:
  explicit FdLineSink(int fd) : m_fd(fd) {}
  bool write_line(std::string_view line) override;
  void hold() override;
  void release() override;

 private:
  void flush_held();

  std::mutex m_mutex;
  int m_fd;
  bool m_failed = false;
  int m_holds = 0;
  std::string m_held;
};

// Cuts a byte stream into lines. Each byte is examined once, however long its line, and a
// line that fills the whole buffer is handed over without a copy.
class LineSplitter {
 public:
  // Appends `bytes` and calls `line` with every line now complete (without its line feed).
  template <class F>
  void feed(std::string_view bytes, F&& line) {
    m_pending.append(bytes);
    for (;;) {
      const std::size_t nl = next_line_end();
      if (nl == std::string::npos) break;
      line(take_line(nl));
    }
    drop_taken();
  }
  // What is left after the last line feed.
  std::string finish() {
    drop_taken();
    m_scanned = 0;
    return std::exchange(m_pending, std::string());
  }
  // The bytes searched for line feeds so far.
  std::uint64_t examined() const { return m_examined; }

 private:
  std::size_t next_line_end();
  std::string take_line(std::size_t nl);
  void drop_taken();

  std::string m_pending;
  std::size_t m_start = 0;    // where the next line begins in m_pending
  std::size_t m_scanned = 0;  // m_pending's bytes up to here are searched
  std::uint64_t m_examined = 0;
};

// Reads `fd` until its end on a detached thread, feeding every line to the session and
// then ending its input. A final line without a line feed is fed too.
void start_line_reader(int fd, std::shared_ptr<Session> session);

// start_line_reader on standard input.
void start_stdin_reader(std::shared_ptr<Session> session);

// Standard output's sink (a write to a closed pipe fails instead of ending the process).
std::shared_ptr<LineSink> stdout_sink();

// One line on standard error, as it stands (no prefix), written whole.
void write_stderr_line(std::string_view text);

}  // namespace ornel::mcp

namespace ornel::mcp {

// The process id in decimal (the trace's session).
std::string process_id_text();

}  // namespace ornel::mcp
