// Thin adapter over the POSIX calls the private OCR file needs: a unique owner-only
// folder (mkdtemp) and an exclusive create that does not follow links.
#include "mcp/exec/ocr_scratch.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/sys_error.h"

namespace ornel::mcp {

std::string ocr_scratch_name() {
  return fmt::format("ornel-mcp-ocr-{}.pdf", static_cast<long long>(::getpid()));
}

OcrScratch::OcrScratch(fs::path temp_root) : m_root(std::move(temp_root)) {}

OcrScratch::~OcrScratch() { remove(); }

std::expected<fs::path, std::string> OcrScratch::keep(std::span<const std::uint8_t> bytes) {
  const auto fail = [](int error) { return std::unexpected(system_error_text(error)); };
  if (m_file) return fail(EEXIST);
  if (!m_folder) {
    // mkdtemp makes the folder 0700 under a name nobody else holds.
    std::string pattern = (m_root / "ornel-mcp-ocr-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) return fail(errno);
    m_folder = fs::path(pattern);
  }
  const fs::path file = *m_folder / ocr_scratch_name();
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return fail(errno);
  m_file = file;

  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(errno);
  return file;
}

void OcrScratch::remove() {
  if (m_file) ::unlink(m_file->c_str());
  if (m_folder) ::rmdir(m_folder->c_str());
  m_file.reset();
  m_folder.reset();
}

}  // namespace ornel::mcp
