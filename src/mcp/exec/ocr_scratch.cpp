// The private OCR file: a unique owner-only folder and an exclusive create that does not
// follow links, through the core file toolkit.
#include "mcp/exec/ocr_scratch.h"

#include <unistd.h>

#include <system_error>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/sys_error.h"

namespace ornel::mcp {

std::string ocr_scratch_name() {
  return fmt::format("ornel-mcp-ocr-{}.pdf", static_cast<long long>(::getpid()));
}

OcrScratch::OcrScratch(fs::path temp_root) : m_root(std::move(temp_root)) {}

OcrScratch::~OcrScratch() { remove(); }

std::expected<fs::path, std::string> OcrScratch::keep(std::span<const std::uint8_t> bytes) {
  const auto fail = [](std::error_code error) { return std::unexpected(system_error_text(error)); };
  if (m_file) return fail(std::make_error_code(std::errc::file_exists));
  if (!m_folder) {
    // mkdtemp makes the folder 0700 under a name nobody else holds.
    auto folder = create_unique_folder(m_root, "ornel-mcp-ocr-");
    if (!folder) return fail(folder.error());
    m_folder = std::move(*folder);
  }
  const fs::path file = *m_folder / ocr_scratch_name();
  auto fd = create_exclusive(file, fs::perms::owner_read | fs::perms::owner_write);
  if (!fd) return fail(fd.error());
  m_file = file;
  if (auto written = write_all(fd->get(), bytes); !written) return fail(written.error());
  if (auto closed = fd->close(); !closed) return fail(closed.error());
  return file;
}

void OcrScratch::remove() {
  std::error_code ignored;
  if (m_file) fs::remove(*m_file, ignored);
  if (m_folder) fs::remove(*m_folder, ignored);
  m_file.reset();
  m_folder.reset();
}

}  // namespace ornel::mcp
