/*
 * Turns files into base64 PNG images for the page: a rendered first page for PDFs, a shell image
 * for other files, or the file's icon. It also gives JSON forms of the image payload and of the
 * thumbnail logging status. render_thumbnail and render_file_icon check the path, clamp the
 * requested size and get a BGRA image from the platform layer. They pass that image through
 * encode, which reorders it to RGBA and makes the PNG. file_icon_picture and preview_picture chain
 * these with fallbacks. The async variants run them through run_off_main, with wrappers that turn
 * thrown exceptions into error answers handed to `done`.
 */
#include "services/thumbnails.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>

#include "core/base64.h"
#include "core/paths.h"
#include "platform/file_images.h"
#include "platform/pdf_renderer.h"

namespace ornel {
namespace {

// Existence as the page means it: the metadata can be read (a folder passes).
bool path_exists(const fs::path& path) {
  // The error_code overload does not throw. Any failure to read the status, including a permission
  // error, counts as not existing.
  std::error_code ec;
  const auto status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

// Rounds to the nearest pixel and clamps to [1, 4294967295]. For example, 0.4 rounds to 0 and
// becomes 1, while 154.5 becomes 155. NaN fails r >= 1 and also becomes 1.
std::uint32_t fit_side(double v) {
  const double r = std::round(v);  // half away from zero
  if (!(r >= 1)) return 1;         // also NaN
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

std::vector<std::uint8_t> bgra_to_rgba(const platform::BgraImage& image) {
  // The product is taken in size_t so that width times height cannot wrap in 32 bits. The source
  // must hold at least n * 4 bytes, which encode checks before calling. Each pixel swaps bytes 0
  // and 2 and keeps bytes 1 and 3.
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  std::vector<std::uint8_t> rgba(n * 4);
  const std::uint8_t* src = image.pixels.data();
  for (std::size_t i = 0; i < n; ++i) {
    rgba[i * 4 + 0] = src[i * 4 + 2];
    rgba[i * 4 + 1] = src[i * 4 + 1];
    rgba[i * 4 + 2] = src[i * 4 + 0];
    rgba[i * 4 + 3] = src[i * 4 + 3];
  }
  return rgba;
}

// The PNG of the image, or the encoder's text behind `prefix`.
[[nodiscard]] std::expected<ImagePayload, OpenError> encode(const platform::BgraImage& image,
                                                            std::string_view prefix) {
  // Checked first because bgra_to_rgba reads width * height * 4 bytes from the buffer.
  if (image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return std::unexpected(OpenError::other(std::string(prefix) + "pixel buffer too small"));
  }
  auto png = platform::encode_png_rgba(bgra_to_rgba(image), image.width, image.height);
  if (!png) return std::unexpected(OpenError::other(std::string(prefix) + png.error()));
  return ImagePayload{base64_encode(*png), image.width, image.height};
}

[[nodiscard]] std::expected<ImagePayload, OpenError> render_pdf_page(const fs::path& path,
                                                                     std::uint32_t box_w,
                                                                     std::uint32_t box_h) {
  auto doc = platform::open_pdf_document(path);
  if (!doc) return std::unexpected(doc.error());
  // Only page 0 is ever rendered, so a document with no pages has nothing to show.
  if ((*doc)->page_count() == 0) return std::unexpected(OpenError::other("PDF senza pagine"));
  auto size = (*doc)->page_size(0);
  if (!size) return std::unexpected(size.error());
  // Scales the page's size to fit the box while keeping its aspect ratio.
  const auto [w, h] = fit_page_size(size->width, size->height, box_w, box_h);
  auto image = (*doc)->render_page(0, w, h);
  if (!image) return std::unexpected(image.error());
  return encode(*image, "encode PNG: ");
}

// Only exceptions derived from std::exception are caught. T must be constructible from
// std::unexpected<std::string>, as the preview answer is.
template <class T>
std::function<T()> guarded(std::function<T()> work) {
  return [work = std::move(work)]() -> T {
    try {
      return work();
    } catch (const std::exception& e) {
      return std::unexpected(std::string("internal error: ") + e.what());
    }
  };
}

// Same as guarded, but the message is wrapped in OpenError::other to fit ImageAnswer.
std::function<ImageAnswer()> guarded_image(std::function<ImageAnswer()> work) {
  return [work = std::move(work)]() -> ImageAnswer {
    try {
      return work();
    } catch (const std::exception& e) {
      return std::unexpected(OpenError::other(std::string("internal error: ") + e.what()));
    }
  };
}

}  // namespace

OrderedJson image_payload_object(const ImagePayload& image) {
  OrderedJson o = OrderedJson::object();
  o["mime"] = ImagePayload::kMime;
  o["base64"] = image.base64;
  o["width"] = image.width;
  o["height"] = image.height;
  return o;
}

std::string image_payload_json(const ImagePayload& image) {
  return dump_compact(image_payload_object(image));
}

OrderedJson thumbnail_logging_object(const ThumbnailLoggingStatus& status) {
  OrderedJson o = OrderedJson::object();
  o["supported"] = status.supported;
  o["enabled"] = status.enabled;
  // Null when no log path is set.
  o["log_path"] = status.log_path ? OrderedJson(*status.log_path) : OrderedJson(nullptr);
  return o;
}

std::string thumbnail_logging_json(const ThumbnailLoggingStatus& status) {
  return dump_compact(thumbnail_logging_object(status));
}

// The scale is the smaller of the two box-to-page ratios, so one side fills the box. A page of
// 612×792 in a 200×200 box gives scale 200/792 ≈ 0.2525 and 154.5… × 200, which rounds to 155×200.
// Any non-finite or non-positive input keeps scale 1, so the page's own size is used.
std::pair<std::uint32_t, std::uint32_t> fit_page_size(double page_width, double page_height,
                                                      double box_width, double box_height) {
  auto usable = [](double v) { return std::isfinite(v) && v > 0; };
  double scale = 1;
  if (usable(page_width) && usable(page_height) && usable(box_width) && usable(box_height)) {
    scale = std::min(box_width / page_width, box_height / page_height);
  }
  return {fit_side(page_width * scale), fit_side(page_height * scale)};
}

std::expected<ImagePayload, OpenError> render_thumbnail(const fs::path& path, std::uint32_t width,
                                                        std::uint32_t height) {
  // Whether a file is a PDF is decided from the path alone.
  const bool pdf = is_pdf_path(path);
  if (!path_exists(path)) return std::unexpected(OpenError::not_found(path));
  // Both sides are clamped to [kMinThumbnailBox, kMaxThumbnailBox] before any rendering.
  const std::uint32_t box_w = std::clamp(width, kMinThumbnailBox, kMaxThumbnailBox);
  const std::uint32_t box_h = std::clamp(height, kMinThumbnailBox, kMaxThumbnailBox);
  // PDFs go through the PDF renderer. Every other file asks the shell for an image at the box
  // size.
  if (pdf) return render_pdf_page(path, box_w, box_h);
  auto image = platform::shell_image(path, box_w, box_h);
  if (!image) return std::unexpected(image.error());
  return encode_bgra_png(*image);
}

std::expected<ImagePayload, OpenError> render_file_icon(const fs::path& path, std::uint32_t size) {
  if (!path_exists(path)) return std::unexpected(OpenError::not_found(path));
  size = std::clamp(size, kMinIconSize, kMaxIconSize);
  auto image = platform::file_icon_image(path, size);
  if (!image) return std::unexpected(image.error());
  return encode_bgra_png(*image);
}

std::expected<ImagePayload, OpenError> encode_bgra_png(const platform::BgraImage& image) {
  return encode(image, "PNG encode: ");
}

std::expected<ImagePayload, OpenError> file_icon_picture(const fs::path& path, std::uint32_t size) {
  // A PDF first tries its rendered page. Any failure falls back to the icon, and the page's error
  // is discarded.
  if (is_pdf_path(path)) {
    if (auto page = render_thumbnail(path, size, size)) return page;
  }
  return render_file_icon(path, size);
}

// Existence is checked first, so a missing file gives one not-found text instead of two combined
// errors. The 1400×1800 box is then clamped inside render_thumbnail.
std::expected<PreviewPicture, std::string> preview_picture(const fs::path& path) {
  if (!path_exists(path)) return std::unexpected(OpenError::not_found(path).text());
  auto page = render_thumbnail(path, 1400, 1800);
  if (page) return PreviewPicture{PreviewPicture::Kind::Page, std::move(*page)};
  auto icon = render_file_icon(path, 512);
  if (icon) return PreviewPicture{PreviewPicture::Kind::Icon, std::move(*icon)};
  // When both attempts fail, the text carries the page's error followed by the icon's.
  return std::unexpected("anteprima non riuscita (" + page.error().text() +
                         "); icona di riserva: " + icon.error().text());
}

// The path is moved into the work so the job owns it. The answer, or the error from a thrown
// exception, is passed to `done` through run_off_main.
void render_thumbnail_async(Runtime& runtime, fs::path path, std::uint32_t width,
                            std::uint32_t height, std::function<void(ImageAnswer)> done) {
  run_off_main<ImageAnswer>(runtime, guarded_image([path = std::move(path), width, height] {
                              return render_thumbnail(path, width, height);
                            }),
                            std::move(done));
}

void file_icon_picture_async(Runtime& runtime, fs::path path, std::uint32_t size,
                             std::function<void(ImageAnswer)> done) {
  run_off_main<ImageAnswer>(runtime, guarded_image([path = std::move(path), size] {
                              return file_icon_picture(path, size);
                            }),
                            std::move(done));
}

void preview_picture_async(Runtime& runtime, fs::path path,
                           std::function<void(std::expected<PreviewPicture, std::string>)> done) {
  using Answer = std::expected<PreviewPicture, std::string>;
  run_off_main<Answer>(runtime,
                       guarded<Answer>([path = std::move(path)] { return preview_picture(path); }),
                       std::move(done));
}

}  // namespace ornel
