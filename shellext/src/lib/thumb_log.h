// The shell extension's diagnostic log: one line per event in "ornel-thumb.log" of the
// temporary folder, written only while the per-user switch is on. Logging never fails and
// never changes the outcome of the operation that logs.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ornel::shellext {

inline constexpr std::uint64_t kLogRotateBytes = 524288;
inline constexpr std::uint64_t kSwitchCacheMs = 5000;

// What the log needs of the process and the system.
class ThumbLogEnvironment {
 public:
  virtual ~ThumbLogEnvironment() = default;
  // Monotonic milliseconds; the real clock counts from the first call.
  virtual std::uint64_t steady_ms() = 0;
  // Whole seconds since 1970 (0 before).
  virtual std::int64_t unix_seconds() = 0;
  // Reads the switch now.
  virtual bool read_switch() = 0;
  // The folder of the log file; none: nothing is logged.
  virtual std::optional<std::filesystem::path> log_folder() = 0;
  virtual std::uint64_t process_id() = 0;
};

class ThumbLog {
 public:
  explicit ThumbLog(ThumbLogEnvironment& env) : m_env(env) {}
  void write(std::string_view message) noexcept;

 private:
  bool enabled(std::uint64_t now_ms);

  ThumbLogEnvironment& m_env;
  // (milliseconds of the last read + 1) * 2 + (1 when on); 0: never read.
  std::atomic<std::uint64_t> m_decision{0};
};

// "[<seconds> pid=<pid>] <message>\n".
std::string format_log_line(std::int64_t seconds, std::uint64_t pid, std::string_view message);

// The process's log, on the real clock, switch and temporary folder.
void thumb_log(std::string_view message) noexcept;

}  // namespace ornel::shellext
