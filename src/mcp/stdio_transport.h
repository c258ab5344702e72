// The MCP transport over standard input and output: lines read 8 KiB at a time on a
// reader thread and fed to the session; frames written whole through one locked writer.
// Standard output carries frames only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "mcp/session.h"

namespace ornel::mcp {

// Writes each line whole to a file descriptor; serialised between threads.
class FdLineSink final : public LineSink {
 public:
  explicit FdLineSink(int fd) : m_fd(fd) {}
  bool write_line(std::string_view line) override;

 private:
  std::mutex m_mutex;
  int m_fd;
  bool m_failed = false;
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
