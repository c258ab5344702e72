// Starting this program again: /proc/self/exe, and a double fork so that the new process
// runs in a session of its own and is never left as a zombie of the starting one.
#include "platform/program_start.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_io.h"

namespace ornel::platform {

std::expected<fs::path, std::string> own_executable() {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return path;
}

std::expected<void, std::string> start_detached(const fs::path& program,
                                                const std::vector<std::string>& args) {
  // Everything the children need is made before fork: they only call async-signal-safe
  // functions.
  const std::string file = program.string();
  std::vector<std::string> owned;
  owned.push_back(file);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto null_fd = open_file("/dev/null", O_RDWR);
  if (!null_fd) return std::unexpected(std::string(std::strerror(null_fd.error().value())));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  UniqueFd report_read(ends[0]);
  UniqueFd report_write(ends[1]);
  const pid_t middle = ::fork();
  if (middle < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (middle == 0) {
    // The children leave by _exit, so no destructor runs twice.
    report_read.reset();
    ::setsid();
    const pid_t child = ::fork();
    if (child < 0) {
      const int e = errno;
      (void)!::write(report_write.get(), &e, sizeof e);
      ::_exit(1);
    }
    if (child > 0) ::_exit(0);
    ::dup2(null_fd->get(), 0);
    ::dup2(null_fd->get(), 1);
    ::dup2(null_fd->get(), 2);
    ::execv(file.c_str(), argv.data());
    const int e = errno;
    (void)!::write(report_write.get(), &e, sizeof e);
    ::_exit(127);
  }
  report_write.reset();
  null_fd->reset();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes at a successful exec; an error number arrives otherwise.
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  report_read.reset();
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    return std::unexpected(std::string(std::strerror(child_errno)));
  }
  return {};
}

}  // namespace ornel::platform
