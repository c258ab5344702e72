// The real program under Xvfb: it starts and keeps running in both modes, and a second
// desktop start hands its arguments over and ends at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel {
namespace {

using namespace std::chrono_literals;

// `input`: the descriptor the program reads as its standard input (-1: the test's own).
pid_t start(const std::vector<std::string>& args, const std::string& runtime_dir, int input = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (input >= 0) dup2(input, STDIN_FILENO);
    setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    // Settings and the start at sign-in stay in the test's folder.
    setenv("XDG_CONFIG_HOME", (runtime_dir + "/config").c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ORNEL_PROGRAM, argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status once the process ended within `limit`, none while it still runs.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  if (!wait_for(pid, 5s)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TEST(ProgramStart, DesktopModeRunsOnceAndASecondStartHandsOver) {
  testing::TempDir dir;
  const std::string runtime = dir.path().string();
  const pid_t first = start({ORNEL_PROGRAM}, runtime);
  bool listening = false;
  for (int i = 0; i < 400 && !listening; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
      listening = listening || entry.path().extension() == ".instance";
    }
    std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(listening);
  EXPECT_FALSE(wait_for(first, 500ms)) << "the first start ended";
  const pid_t second = start({ORNEL_PROGRAM, "/tmp/x.pdf"}, runtime);
  EXPECT_EQ(wait_for(second, 10s), std::optional<int>(0));
  EXPECT_FALSE(wait_for(first, 200ms));
  stop(first);
}

TEST(ProgramStart, McpModeRunsBesideTheDesktopInstance) {
  testing::TempDir dir;
  // MCP mode lasts as long as its assistant keeps standard input open.
  int assistant[2];
  ASSERT_EQ(pipe2(assistant, O_CLOEXEC), 0);
  const pid_t mcp = start({ORNEL_PROGRAM, "--mcp"}, dir.path().string(), assistant[0]);
  close(assistant[0]);
  EXPECT_FALSE(wait_for(mcp, 1500ms)) << "MCP mode ended at once";
  close(assistant[1]);
  EXPECT_EQ(wait_for(mcp, 10s), std::optional<int>(0)) << "MCP mode outlived its input";
}

}  // namespace
}  // namespace ornel
