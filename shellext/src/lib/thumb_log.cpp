/*
 * Writes the diagnostic log: each message becomes one appended line in the temporary folder, but
 * only while the switch is on. `ThumbLog` reaches the clock, the switch, the folder and the
 * process id only through a `ThumbLogEnvironment`; `SystemEnvironment` supplies the real ones for
 * `thumb_log`. The switch is read at most once per cache period, and its decision is packed into
 * one atomic word. Before each write, a log that has grown too large is moved aside to ".1".
 */
#include "lib/thumb_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "lib/logging_switch.h"

namespace ornel::shellext {
namespace {

class SystemEnvironment final : public ThumbLogEnvironment {
 public:
  std::uint64_t steady_ms() override {
    // The start point is fixed on the first call, so the first reading is 0.
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  std::int64_t unix_seconds() override {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return s < 0 ? 0 : static_cast<std::int64_t>(s);
  }
  bool read_switch() override {
    const auto store = key_store_path();
    return store && read_thumbnail_logging(*store);
  }
  std::optional<std::filesystem::path> log_folder() override { return temp_folder(); }
  std::uint64_t process_id() override { return static_cast<std::uint64_t>(::getpid()); }
};

// The temporary folder may be shared with other users: the log is never reached through a
// link, never anything but a regular file of our own, and private to the user.
int open_log(const std::filesystem::path& path) {
  // The 0600 mode takes effect only when the file is created; an existing file keeps its own mode.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  // A regular file owned by another user, or anything that is not a regular file, is refused even
  // when the open succeeded.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void rotate_if_full(const std::filesystem::path& log, const std::filesystem::path& previous) {
  struct stat st {};
  // `lstat` looks at the name itself, so a link in the log's place is never rotated.
  if (::lstat(log.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // At 524288 bytes or more, the old ".1" is removed and the log renamed to it; the next open then
  // creates a fresh file.
  if (static_cast<std::uint64_t>(st.st_size) < kLogRotateBytes) return;
  ::unlink(previous.c_str());
  ::rename(log.c_str(), previous.c_str());
}

}  // namespace

std::string format_log_line(std::int64_t seconds, std::uint64_t pid, std::string_view message) {
  return fmt::format("[{} pid={}] {}\n", seconds, pid, message);
}

bool ThumbLog::enabled(std::uint64_t now_ms) {
  const std::uint64_t cached = m_decision.load(std::memory_order_acquire);
  if (cached != 0) {
    // A read at 0 ms that found the switch on stores (0+1)*2+1 = 3, and 3/2-1 decodes back to 0.
    const std::uint64_t read_at = cached / 2 - 1;
    // Reused until 4999 ms after the read; at 5000 ms, or with a clock earlier than the read, the
    // store is read again.
    if (now_ms >= read_at && now_ms - read_at < kSwitchCacheMs) return (cached & 1) != 0;
  }
  const bool on = m_env.read_switch();
  // The +1 keeps a read at 0 ms from being stored as 0, the value that means never read; racing
  // callers may each read, and the last store wins.
  m_decision.store((now_ms + 1) * 2 + (on ? 1 : 0), std::memory_order_release);
  return on;
}

void ThumbLog::write(std::string_view message) noexcept {
  try {
    // The switch is checked first, so no path work or clock reading happens while logging is off.
    if (!enabled(m_env.steady_ms())) return;
    const auto folder = m_env.log_folder();
    if (!folder || folder->empty()) return;
    const std::filesystem::path log = *folder / std::string(kLogFileName);
    std::filesystem::path previous = log;
    previous += ".1";
    rotate_if_full(log, previous);
    const std::string line = format_log_line(m_env.unix_seconds(), m_env.process_id(), message);
    const int fd = open_log(log);
    if (fd < 0) return;
    // One write per line, so that lines of concurrent writers do not interleave.
    const ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
  } catch (...) {
  }
}

void thumb_log(std::string_view message) noexcept {
  try {
    static SystemEnvironment env;
    // Both statics are built on the first call, and that construction is thread-safe, so every
    // thread shares one cached decision.
    static ThumbLog log(env);
    log.write(message);
  } catch (...) {
  }
}

}  // namespace ornel::shellext
