// Reads the trace through one descriptor (pread), so that the length measured and the
// bytes read belong to the same file even while another process rotates it: a thin adapter
// over POSIX files.
#include "mcp/console_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "core/strings.h"
#include "core/sys_error.h"
#include "mcp/prefs.h"
#include "mcp/trace.h"

namespace ornel::mcp {
namespace {

// Up to `count` bytes from `offset`; a read error keeps what was read before it.
std::string read_range(int fd, std::uint64_t offset, std::uint64_t count) {
  // Sizes the buffer to the request, then shrinks it to the bytes read: end of file (n == 0) or an
  // error stops the loop, while EINTR retries at the same offset.
  std::string out;
  out.resize(static_cast<std::size_t>(count));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

// True when `offset` starts a line: either offset 0, or the byte just before it is a newline. A
// failed read yields an empty string and so false.
bool line_end_before(int fd, std::uint64_t offset) {
  if (offset == 0) return true;
  const std::string byte = read_range(fd, offset - 1, 1);
  return byte == "\n";
}

}  // namespace

ConsolePage read_console(const std::optional<fs::path>& folder, std::uint64_t from) {
  ConsolePage page;
  if (!folder) {
    page.reset = from != 0;
    return page;
  }
  const fs::path trace = *folder / kTraceFileName;
  UniqueFd file(::open(trace.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  std::uint64_t length = 0;
  if (file) {
    struct stat st{};
    if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode))
      length = static_cast<std::uint64_t>(st.st_size);
  }

  std::uint64_t start = from;
  bool skip_first = false;
  // A resume offset past the current length means the trace shrank. A byte before it that is not a
  // newline means the bytes there changed, so the old offset no longer points at a line start.
  const bool replaced = from > length || (file && !line_end_before(file.get(), from));
  if (replaced) {
    page.reset = true;
    if (length <= kConsoleWindowBytes) return page;  // the page's next read starts from 0
    start = length - kConsoleWindowBytes;
    skip_first = true;
  } else if (from == 0 && length > kConsoleWindowBytes) {
    start = length - kConsoleWindowBytes;
    skip_first = true;
  }
  if (!file || start >= length) {
    page.next = start;
    return page;
  }

  std::string bytes = read_range(file.get(), start, length - start);
  std::size_t consumed_front = 0;
  // Drops everything up to and including the first newline, since `start` may fall inside a line.
  // With no newline, the whole range is dropped.
  if (skip_first && !bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    consumed_front = nl == std::string::npos ? bytes.size() : nl + 1;
  }
  const std::string_view rest = std::string_view(bytes).substr(consumed_front);
  const std::size_t last_nl = rest.rfind('\n');
  const std::string_view complete = last_nl == std::string_view::npos ? std::string_view() : rest.substr(0, last_nl + 1);
  // Advances only past complete lines: for rest "a\nb", complete is "a\n" and next is start +
  // consumed_front + 2, so the unfinished "b" is read again once its line ends.
  page.next = start + consumed_front + complete.size();

  const std::string text = lossy_utf8(complete);
  for (std::string_view line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // Parses without exceptions. A line that is not JSON is dropped but still counts as consumed.
    Json value = Json::parse(line, nullptr, false);
    if (!value.is_discarded()) page.entries.push_back(std::move(value));
  }
  return page;
}

OrderedJson console_page_json(const ConsolePage& page) {
  OrderedJson out = OrderedJson::object();
  out["entries"] = OrderedJson::parse(page.entries.dump());
  out["next"] = page.next;
  out["reset"] = page.reset;
  return out;
}

std::expected<void, std::string> clear_console(const std::optional<fs::path>& folder) {
  if (!folder) return std::unexpected(std::string(kNoMcpDataFolder));
  std::error_code ignored;
  fs::remove(*folder / kPreviousTraceFileName, ignored);
  const fs::path trace = *folder / kTraceFileName;
  const UniqueFd fd(::open(trace.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
  if (!fd && errno != ENOENT) return std::unexpected(system_error_text(errno));
  return {};
}

}  // namespace ornel::mcp
