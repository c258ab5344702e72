#include "ctxmenu/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace ornel::shellext {
namespace {

// Only async-signal-safe calls from here on: the child of a threaded process.
[[noreturn]] void report_and_exit(int pipe_fd, int error) {
  ssize_t n;
  do {
    n = ::write(pipe_fd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

[[noreturn]] void exec_program(const char* exe, char* const* argv, int pipe_fd) {
  // The program starts with a clean signal state and none of the shell's descriptors.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  ::syscall(SYS_close_range, 3u, UINT_MAX, 4u /* CLOSE_RANGE_CLOEXEC */);
  ::execve(exe, argv, environ);
  report_and_exit(pipe_fd, errno);
}

}  // namespace

std::expected<void, int> start_detached(const std::filesystem::path& exe,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(exe.string());
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);

  // The intermediate child starts the program and ends at once; the program is then nobody's
  // child here, and the only wait is for that short-lived process.
  const pid_t child = ::fork();
  if (child < 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(e);
  }
  if (child == 0) {
    ::close(fds[0]);
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) report_and_exit(fds[1], errno);
    if (grandchild == 0) exec_program(storage.front().c_str(), argv.data(), fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The write end closes on a successful exec (or with the grandchild's end): either an
  // error number arrives or nothing does.
  int error = 0;
  ssize_t n;
  do {
    n = ::read(fds[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof error)) return std::unexpected(error);
  return {};
}

}  // namespace ornel::shellext
