// What the editor-window end-to-end tests and the benchmark share: the real program run as a
// child process with private folders, and the editor double served on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/http_server.h"

namespace ornel::testing {

// The editor double of tests/fixtures/editor under "/editor", its reports and its actions.
class EditorDouble {
 public:
  explicit EditorDouble(std::uint16_t port = 0, std::string config = "{}");
  // Stops the server first: its handlers use the members below.
  ~EditorDouble();

  std::string origin() const { return m_server->origin(); }
  std::uint16_t port() const { return m_server->port(); }

  // Reports so far; waits for the first report from `from` on that satisfies `match`.
  std::vector<Json> reports() const;
  std::optional<Json> wait_report(const std::function<bool(const Json&)>& match,
                                  std::chrono::milliseconds timeout, std::size_t from = 0) const;
  static std::function<bool(const Json&)> event(std::string name);

  // Queues an action for the page and waits for its result report.
  std::optional<Json> run(Json action, std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<HttpServer> m_server;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Json> m_reports;
  std::deque<Json> m_actions;
  int m_next_id = 1;
};

// The program with its own configuration, runtime, cache and temporary folders, pointed at
// a development editor. It starts as a version already seen (no news window opens by
// itself) unless the test forgets that.
class DesktopProgram {
 public:
  DesktopProgram(std::filesystem::path home, std::string editor_origin);

  const std::filesystem::path& home() const { return m_home; }
  std::filesystem::path data_dir() const;
  // The next start is the first of this version: its first editor window shows the news.
  void forget_seen_version() const;

  // Starts the program with these arguments (after the program path) in `cwd`.
  pid_t start(const std::vector<std::string>& args, const std::filesystem::path& cwd = {});
  // The exit status, or none when it has not ended within `timeout`.
  static std::optional<int> wait(pid_t pid, std::chrono::milliseconds timeout);
  // Ends the process (SIGTERM, then SIGKILL).
  static void stop(pid_t pid);

 private:
  std::filesystem::path m_home;
  std::string m_origin;
};

// The hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// A file that starts like a PDF and continues with `size` bytes of a fixed pattern.
std::string pdf_like(std::size_t size, std::uint32_t seed);

// A TCP port on 127.0.0.1 that nothing listens on (free at the moment of the call).
std::uint16_t free_port();

// Presses a key in the window under the screen's centre (XTest): "Return", "space", ...
bool press_key_at_centre(std::string_view key);

// Whether a window on the screen has a name that contains `title`.
bool shown_window_exists(std::string_view title);
// Asks that window to close as a window manager does for its close button.
bool send_close_request(std::string_view title);
// Waits up to `wait` for that window, gives it the keyboard and types `keys` with XTest:
// characters as they stand, and key names in braces ("{Tab}", "{Return}", "{space}",
// "{ctrl+a}").
bool send_keys(std::string_view title, std::string_view keys,
               std::chrono::milliseconds wait = std::chrono::seconds(20));

// The text on the display's clipboard (the CLIPBOARD selection, as UTF-8), or none when no
// program offers one within `wait`.
std::optional<std::string> clipboard_text(std::chrono::milliseconds wait = std::chrono::seconds(2));

// A top-level window shown on the display, with its title.
struct ShownWindow {
  unsigned long id = 0;
  std::string title;
};
std::vector<ShownWindow> shown_windows();
// The shown windows with exactly this title.
std::vector<ShownWindow> shown_windows_titled(std::string_view title);
// Waits until `done` holds for the shown windows (polling); whether it held.
bool wait_windows(const std::function<bool(const std::vector<ShownWindow>&)>& done,
                  std::chrono::milliseconds timeout);

}  // namespace ornel::testing
