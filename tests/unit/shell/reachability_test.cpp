/*
 * Tests the reachability probe against a local listening socket. It covers success, an immediate
 * refusal, a name that resolves to more than one address, URLs that cannot be tested, and the
 * offline switch, and checks how each outcome affects the time of the last success.
 */
#include "shell/reachability.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace ornel {
namespace {

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
 public:
  // Binding to port 0 lets the system choose a free port. getsockname reads it back in network
  // byte order.
  Listener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  // Setting the descriptor to -1 makes a later call, including the destructor's, do nothing.
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  int port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
};

TEST(Reachability, LoopbackListenerAndRefusal) {
  Listener listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/editor";
  const auto before = last_good_reachability();
  // A success moves the last-success time forward, to no earlier than its previous value.
  EXPECT_TRUE(probe_reachability_of(url));
  const auto after = last_good_reachability();
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(!before || *after >= *before);

  listener.close();
  const auto start = std::chrono::steady_clock::now();
  // A closed port is refused at once, so a failure must come back in under two seconds.
  EXPECT_FALSE(probe_reachability_of(url));  // refused at once
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(last_good_reachability(), after);  // a failure keeps the last success

  // "localhost" may resolve to ::1 (nothing there) and 127.0.0.1: one success is enough.
  Listener again;
  EXPECT_TRUE(probe_reachability_of("http://localhost:" + std::to_string(again.port()) + "/"));
}

TEST(Reachability, UntestableUrlsAndTheOfflineSwitch) {
  // A URL with no host or no known port cannot be tested and counts as reachable. A name under
  // .invalid cannot resolve and fails.
  EXPECT_TRUE(probe_reachability_of("ornel://"));
  EXPECT_TRUE(probe_reachability_of("custom://host/x"));  // no known port
  EXPECT_FALSE(probe_reachability_of("http://name.invalid/"));
  ::setenv("ORNEL_OFFLINE_TEST", "", 1);
  const auto before = last_good_reachability();
  // With the offline switch set, even an untestable URL fails, and the last-success time is
  // unchanged.
  EXPECT_FALSE(probe_reachability_of("ornel://"));
  EXPECT_EQ(last_good_reachability(), before);
  ::unsetenv("ORNEL_OFFLINE_TEST");
}

}  // namespace
}  // namespace ornel
