// One instance per user: a Unix stream socket in a private per-user folder. A later start
// connects, checks that the listener runs as the same user, sends its arguments and working
// folder as one JSON line and ends; the running instance checks the peer's user too.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ornel::host::gtk {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  using Received = std::function<void(HandOver)>;

  // The socket's path for this program in `folder` (created 0700 when missing; refused when
  // it belongs to another user or is open to others).
  static std::expected<std::string, std::string> socket_path(const std::string& folder,
                                                             const std::string& identifier);

  // Hands `mine` to a running instance: true when one took it, false when none runs.
  static std::expected<bool, std::string> hand_over(const std::string& path, const HandOver& mine);

  // Listens at `path`; `received` is called on the listener's thread for each later start.
  static std::expected<std::unique_ptr<SingleInstance>, std::string> listen(const std::string& path,
                                                                            Received received);
  ~SingleInstance();

 private:
  SingleInstance(int fd, std::string path, Received received);
  void loop();

  int m_fd;
  std::string m_path;
  Received m_received;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The per-user runtime folder: $XDG_RUNTIME_DIR when set, else "<tmp>/ornel-desktop-<uid>".
std::string default_runtime_dir();

}  // namespace ornel::host::gtk
