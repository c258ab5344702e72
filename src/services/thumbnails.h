// Pictures of local files for pages: the first page of a PDF, the shell image of any other
// file, file icons, and the picture a preview shows. Every failure is an OpenError whose
// text reaches the page.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/json.h"
#include "host/runtime.h"
#include "platform/image.h"
#include "platform/open_error.h"

namespace ornel {

namespace fs = std::filesystem;

// One PNG for the page.
struct ImagePayload {
  static constexpr std::string_view kMime = "image/png";
  std::string base64;  // the PNG file in standard Base64
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// {"mime", "base64", "width", "height"} in this order.
OrderedJson image_payload_object(const ImagePayload& image);
std::string image_payload_json(const ImagePayload& image);

// The switch of the shell extension's diagnostic log as the page sees it.
struct ThumbnailLoggingStatus {
  bool supported = true;
  bool enabled = false;
  std::optional<std::string> log_path;
};

// {"supported", "enabled", "log_path"} in this order; no path is null.
OrderedJson thumbnail_logging_object(const ThumbnailLoggingStatus& status);
std::string thumbnail_logging_json(const ThumbnailLoggingStatus& status);

// Boxes asked for by pages are kept within these bounds.
inline constexpr std::uint32_t kMinThumbnailBox = 32;
inline constexpr std::uint32_t kMaxThumbnailBox = 2048;
inline constexpr std::uint32_t kMinIconSize = 16;
inline constexpr std::uint32_t kMaxIconSize = 512;

// The page scaled to fit the box, proportions kept: each side rounded half away from zero,
// at least 1. Inputs that are not all positive and finite leave the page at scale 1.
std::pair<std::uint32_t, std::uint32_t> fit_page_size(double page_width, double page_height,
                                                      double box_width, double box_height);

// The first page of a PDF (extension pdf in any case) fitted into the box, or the shell
// image of any other file. The box is first clamped to 32..2048 on each side.
[[nodiscard]] std::expected<ImagePayload, OpenError> render_thumbnail(const fs::path& path,
                                                                      std::uint32_t width,
                                                                      std::uint32_t height);

// The icon of the file's type, size clamped to 16..512, size x size pixels.
[[nodiscard]] std::expected<ImagePayload, OpenError> render_file_icon(const fs::path& path,
                                                                      std::uint32_t size);

// PNG of B, G, R, A pixels (at least width x height x 4 bytes); failure "PNG encode: ...".
[[nodiscard]] std::expected<ImagePayload, OpenError> encode_bgra_png(
    const platform::BgraImage& image);

// The picture for a file's icon as pages ask for it: a PDF's first page in a size x size
// box, falling back to the file's icon when that fails; any other file its icon.
[[nodiscard]] std::expected<ImagePayload, OpenError> file_icon_picture(const fs::path& path,
                                                                       std::uint32_t size);

// The picture a preview shows: the first page in a 1400 x 1800 box, or the file's icon at
// 512 pixels when that fails.
struct PreviewPicture {
  enum class Kind { Page, Icon };
  Kind kind = Kind::Page;
  ImagePayload image;
};

// A missing file fails with "file not found: " and the path; when both pictures fail,
// "anteprima non riuscita (" + the page's error + "); icona di riserva: " + the icon's error.
[[nodiscard]] std::expected<PreviewPicture, std::string> preview_picture(const fs::path& path);

// Runs `work` on the runtime's blocking pool, never on the caller's thread, and hands its
// answer to `done` on a runtime thread. Rendering can take long; the main thread must not
// wait for it.
template <class T>
void run_off_main(Runtime& runtime, std::function<T()> work, std::function<void(T)> done) {
  runtime.spawn([](Runtime& rt, std::function<T()> w, std::function<void(T)> d) -> Task<void> {
    T answer = co_await rt.blocking(std::move(w));
    d(std::move(answer));
  }(runtime, std::move(work), std::move(done)));
}

using ImageAnswer = std::expected<ImagePayload, OpenError>;

void render_thumbnail_async(Runtime& runtime, fs::path path, std::uint32_t width,
                            std::uint32_t height, std::function<void(ImageAnswer)> done);
void file_icon_picture_async(Runtime& runtime, fs::path path, std::uint32_t size,
                             std::function<void(ImageAnswer)> done);
void preview_picture_async(Runtime& runtime, fs::path path,
                           std::function<void(std::expected<PreviewPicture, std::string>)> done);

}  // namespace ornel
