// The desktop program's socket server as clients see it: bad lines answered and the
// connection kept, CRLF lines, and a client of another user refused.
#include "mcp/live/live_host.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "mcp/prefs.h"
#include "shell/states.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

int connect_to(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  for (int i = 0; i < 200; ++i) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return -1;
}

// One line from the socket (without "\n"), or none at the end of input.
std::optional<std::string> line_from(int fd) {
  std::string out;
  char c;
  while (::read(fd, &c, 1) == 1) {
    if (c == '\n') return out;
    out += c;
  }
  return std::nullopt;
}

bool send_text(int fd, std::string_view text) {
  return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

class LiveHostTest : public ::testing::Test {
 protected:
  LiveHostTest() {
    host::AppSpec spec;
    spec.states->manage(std::make_shared<Host>());
    app = std::make_unique<ornel::testing::FakeHost>(std::move(spec), runtime);
    EXPECT_TRUE(save_mcp_prefs(dir.path() / "appdata", McpPrefs{false, {}}));
  }
  ~LiveHostTest() override { runtime.stop(); }

  void serve(const fs::path& socket) {
    spawn_live_host(*app, ShellHooks{}, LiveHostSetup{dir.path() / "appdata"}, socket);
  }

  Runtime runtime{2, 1};
  ornel::testing::TempDir dir;
  std::unique_ptr<ornel::testing::FakeHost> app;
};

TEST_F(LiveHostTest, ABadLineIsAnsweredAndTheConnectionStaysOpen) {
  const fs::path socket = dir.path() / "live.sock";
  serve(socket);
  const int fd = connect_to(socket);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(send_text(fd, "\n"));
  auto bad = line_from(fd);
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->starts_with(R"({"failed":{"code":"BAD_ARGS","message":"bad request: )")) << *bad;
  ASSERT_TRUE(send_text(fd, "{\"op\":\"current\"}\r\n"));
  auto off = line_from(fd);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->starts_with(R"({"failed":{"code":"MCP_OFF",)")) << *off;
  ::close(fd);
}

TEST_F(LiveHostTest, AClientOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  // A folder and socket file anyone may reach, so that only the peer check stands between.
  const fs::path open_dir = dir.path() / "open";
  fs::create_directories(open_dir);
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(open_dir.c_str(), 0777);
  const fs::path socket = open_dir / "live.sock";
  serve(socket);
  const int probe = connect_to(socket);
  ASSERT_GE(probe, 0);
  ::close(probe);
  ::chmod(socket.c_str(), 0666);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = connect_to(socket);
    if (fd < 0) ::_exit(4);
    // The server may close before the line is written: no SIGPIPE, and no allocation after fork.
    constexpr std::string_view kLine = "{\"op\":\"current\"}\n";
    (void)::send(fd, kLine.data(), kLine.size(), MSG_NOSIGNAL);
    char c = 0;
    ::_exit(::read(fd, &c, 1) == 1 ? 1 : 0);  // refused: the connection ends without an answer
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ornel::mcp
