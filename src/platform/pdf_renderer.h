// PDF documents opened by the system's PDF renderer: page count, page sizes and pages
// rendered into pictures. Used by the thumbnails and by printing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>

#include "platform/image.h"
#include "platform/open_error.h"

namespace ornel::platform {

// A page's size in device-independent pixels (1/96 inch), after the page's own rotation.
struct PageSize {
  double width = 0;
  double height = 0;
};

// One open document. Not shared between threads: every caller opens its own.
class PdfDocument {
 public:
  virtual ~PdfDocument() = default;

  virtual std::size_t page_count() const = 0;

  // Fails with "GetPage: " and the reason for an index beyond the document.
  virtual std::expected<PageSize, OpenError> page_size(std::size_t index) const = 0;

  // The whole page on white, stretched to width x height pixels (both at least 1).
  virtual std::expected<BgraImage, OpenError> render_page(std::size_t index, std::uint32_t width,
                                                          std::uint32_t height) const = 0;
};

// Opens the file without a password; a file that cannot be read or parsed as a PDF fails
// with "LoadFromFileAsync result: " and the renderer's reason.
std::expected<std::unique_ptr<PdfDocument>, OpenError> open_pdf_document(
    const std::filesystem::path& path);

}  // namespace ornel::platform
