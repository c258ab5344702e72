// PDF documents through poppler, rendered with cairo.
#include "platform/pdf_renderer.h"

#include <cairo.h>
#include <poppler.h>

#include <limits>
#include <string>

#include "platform/linux/glib_util.h"

namespace ornel::platform {
namespace {

// 96 DIPs per inch over 72 points per inch: a 612×792-point Letter page measures 816×1056 DIPs.
constexpr double kDipPerPoint = 96.0 / 72.0;

class PopplerPdf final : public PdfDocument {
 public:
  explicit PopplerPdf(PopplerDocument* doc) : m_doc(doc) {}

  std::size_t page_count() const override {
    const int n = poppler_document_get_n_pages(m_doc.get());
    // A negative count from poppler is read as an empty document.
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

  std::expected<PageSize, OpenError> page_size(std::size_t index) const override {
    auto page = get_page(index);
    if (!page) return std::unexpected(page.error());
    double w = 0;
    double h = 0;
    poppler_page_get_size(page->get(), &w, &h);
    return PageSize{w * kDipPerPoint, h * kDipPerPoint};
  }

  std::expected<BgraImage, OpenError> render_page(std::size_t index, std::uint32_t width,
                                                  std::uint32_t height) const override {
    auto page = get_page(index);
    if (!page) return std::unexpected(page.error());
    // The product is taken in 64 bits so that 32767×32767 cannot overflow; with a limit of 2^28
    // pixels, 20000×20000 (400 million) is refused even though each side fits.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<std::uint64_t>(width) * height > kMaxPixels) {
      return std::unexpected(OpenError::other("SetDestinationWidth: size out of range"));
    }
    BgraImage image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel, all 0xFF, is opaque white whatever the byte order of the channels.
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0xFF);  // white, opaque

    // Rendered straight into the image's buffer: with an opaque white background the
    // premultiplied pixels cairo writes are the plain ones.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        image.pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height),
        static_cast<int>(width) * 4);
    // Even a surface that failed must be destroyed before returning.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      std::string text = cairo_status_to_string(cairo_surface_status(surface));
      cairo_surface_destroy(surface);
      return std::unexpected(OpenError::other("InMemoryRandomAccessStream: " + text));
    }
    double pw = 0;
    double ph = 0;
    poppler_page_get_size(page->get(), &pw, &ph);
    cairo_t* cr = cairo_create(surface);
    // Each axis is scaled on its own from points to pixels: a 612-point-wide page drawn 1224
    // pixels wide gets a factor of 2, and the two factors may differ.
    if (pw > 0 && ph > 0) cairo_scale(cr, width / pw, height / ph);
    poppler_page_render(page->get(), cr);
    // The status is taken before cairo_destroy, because the context is gone afterwards.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    // Flushing before the surface is destroyed makes sure all drawing has reached image.pixels.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      return std::unexpected(
          OpenError::other(std::string("Render result: ") + cairo_status_to_string(status)));
    }
    // Whatever the page painted with transparency over the white ground stays opaque.
    return image;
  }

 private:
  static constexpr std::uint32_t kMaxSide = 32767;  // cairo's limit for image surfaces
  // 2^28 pixels at 4 bytes each caps the buffer at 1 GiB.
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

  std::expected<glib::Ref<PopplerPage>, OpenError> get_page(std::size_t index) const {
    // poppler takes the index as an int, so larger indices are refused before the cast.
    if (index >= page_count() ||
        index > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      return std::unexpected(
          OpenError::other("GetPage: page " + std::to_string(index) + " is not in the document"));
    }
    PopplerPage* page = poppler_document_get_page(m_doc.get(), static_cast<int>(index));
    if (page == nullptr) {
      return std::unexpected(
          OpenError::other("GetPage: page " + std::to_string(index) + " cannot be read"));
    }
    return glib::Ref<PopplerPage>(page);
  }

  glib::Ref<PopplerDocument> m_doc;
};

}  // namespace

std::expected<std::unique_ptr<PdfDocument>, OpenError> open_pdf_document(
    const std::filesystem::path& path) {
  glib::Ref<GFile> file(g_file_new_for_path(path.c_str()));
  if (!file) return std::unexpected(OpenError::other("GetFileFromPathAsync: no error detail"));
  glib::Error error;
  // No password and no cancellable; on failure the error is filled in and null is returned.
  PopplerDocument* doc = poppler_document_new_from_gfile(file.get(), nullptr, nullptr, error.out());
  if (doc == nullptr) {
    return std::unexpected(
        OpenError::other("LoadFromFileAsync result: " + glib::error_text(error)));
  }
  return std::make_unique<PopplerPdf>(doc);
}

}  // namespace ornel::platform
