// The OCR intermediate file of one pdf_anonymize call: "ornel-mcp-ocr-<pid>.pdf" in a
// folder of the call's own, created owner-only (0700) under a unique name in the temporary
// folder. The file is created exclusively (never through a link, never over anything), so
// no other call and no other user can see, swap or share it; the file and its folder are
// removed when the owner goes away, whichever way the call ended.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace ornel::mcp {

namespace fs = std::filesystem;

class OcrScratch {
 public:
  // The folder is made inside `temp_root` on the first keep().
  explicit OcrScratch(fs::path temp_root);
  ~OcrScratch();
  OcrScratch(const OcrScratch&) = delete;
  OcrScratch& operator=(const OcrScratch&) = delete;

  // Writes the bytes to a new file and gives its path, or the system's error text. A
  // second call fails: the kept file is never replaced.
  std::expected<fs::path, std::string> keep(std::span<const std::uint8_t> bytes);

  // The kept file, once there is one.
  const std::optional<fs::path>& path() const { return m_file; }

  // Removes the file and its folder now (also done on destruction); errors are ignored.
  void remove();

 private:
  fs::path m_root;
  std::optional<fs::path> m_folder;
  std::optional<fs::path> m_file;
};

// "ornel-mcp-ocr-<pid>.pdf".
std::string ocr_scratch_name();

}  // namespace ornel::mcp
