// File icons and shell images: the GIO content type's icon from the GTK icon theme, image
// files through GdkPixbuf, PNG encoding through GdkPixbuf. GTK is used for its icon theme
// only; no display is opened.
#include "platform/file_images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/linux/glib_util.h"

namespace ornel::platform {
namespace {

// The icon theme GTK uses by default; it inherits hicolor, so icons missing from it are
// still found there.
constexpr const char* kIconTheme = "Adwaita";

// Image files bigger than this are shown by their icon rather than decoded.
constexpr std::uint64_t kMaxImagePixels = 100'000'000;

constexpr std::uint32_t kMaxSide = 16384;

BgraImage from_pixbuf(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  BgraImage image;
  image.width = static_cast<std::uint32_t>(std::max(w, 0));
  image.height = static_cast<std::uint32_t>(std::max(h, 0));
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  const auto step = static_cast<std::size_t>(channels);
  for (std::size_t y = 0; y < image.height; ++y) {
    const guint8* row = src + y * stride;
    std::uint8_t* out = image.pixels.data() + y * image.width * 4;
    for (std::size_t x = 0; x < image.width; ++x) {
      const guint8* p = row + x * step;
      out[x * 4 + 0] = p[2];
      out[x * 4 + 1] = p[1];
      out[x * 4 + 2] = p[0];
      out[x * 4 + 3] = alpha ? p[3] : 0xFF;
    }
  }
  return image;
}

// The icon of the file's content type (a folder's icon for folders).
std::expected<glib::Ref<GIcon>, std::string> content_icon(const std::filesystem::path& path) {
  glib::Ref<GFile> file(g_file_new_for_path(path.c_str()));
  glib::Error error;
  glib::Ref<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON,
                                              G_FILE_QUERY_INFO_NONE, nullptr, error.out()));
  if (!info) return std::unexpected(glib::error_text(error));
  GIcon* icon = g_file_info_get_icon(info.get());
  if (icon == nullptr) return std::unexpected(std::string("no icon for the content type"));
  return glib::Ref<GIcon>(G_ICON(g_object_ref(icon)));
}

enum class IconFailure { NoIcon, Load };

std::expected<BgraImage, std::pair<IconFailure, std::string>> themed_icon(GIcon* icon,
                                                                          std::uint32_t size) {
  // A theme of our own for each call: the shared default theme belongs to the main thread,
  // and a fresh one never schedules change notices on it.
  glib::Ref<GtkIconTheme> theme(gtk_icon_theme_new());
  gtk_icon_theme_set_custom_theme(theme.get(), kIconTheme);
  glib::Ref<GtkIconInfo> info(gtk_icon_theme_lookup_by_gicon(
      theme.get(), icon, static_cast<gint>(size), GTK_ICON_LOOKUP_FORCE_SIZE));
  if (!info)
    return std::unexpected(std::pair{IconFailure::NoIcon, std::string("no icon in the theme")});
  glib::Error error;
  glib::Ref<GdkPixbuf> pixbuf(gtk_icon_info_load_icon(info.get(), error.out()));
  if (!pixbuf) return std::unexpected(std::pair{IconFailure::Load, glib::error_text(error)});
  BgraImage image = from_pixbuf(pixbuf.get());
  if (image.width == size && image.height == size) return image;
  // An icon that is not square comes back at size on its longer side: centre it.
  BgraImage square;
  square.width = size;
  square.height = size;
  square.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
  const std::uint32_t w = std::min(image.width, size);
  const std::uint32_t h = std::min(image.height, size);
  const std::uint32_t ox = (size - w) / 2;
  const std::uint32_t oy = (size - h) / 2;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4,
                static_cast<std::size_t>(w) * 4,
                square.pixels.data() + (static_cast<std::size_t>(y + oy) * size + ox) * 4);
  }
  return square;
}

// A picture of an image file fitted into the box, or none when the file is no image that
// can be decoded here.
std::optional<BgraImage> image_file_picture(const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::nullopt;  // never read a FIFO or a device
  gint w = 0;
  gint h = 0;
  if (gdk_pixbuf_get_file_info(path.c_str(), &w, &h) == nullptr || w <= 0 || h <= 0)
    return std::nullopt;
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels)
    return std::nullopt;
  glib::Error error;
  glib::Ref<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file_at_scale(
      path.c_str(), static_cast<int>(width), static_cast<int>(height), TRUE, error.out()));
  if (!pixbuf) return std::nullopt;
  glib::Ref<GdkPixbuf> turned(gdk_pixbuf_apply_embedded_orientation(pixbuf.get()));
  return from_pixbuf(turned ? turned.get() : pixbuf.get());
}

}  // namespace

std::expected<BgraImage, OpenError> file_icon_image(const std::filesystem::path& path,
                                                    std::uint32_t size) {
  size = std::clamp<std::uint32_t>(size, 1, kMaxSide);
  auto icon = content_icon(path);
  if (!icon) return std::unexpected(OpenError::other("SHGetFileInfoW returned no icon"));
  auto image = themed_icon(icon->get(), size);
  if (image) return std::move(*image);
  if (image.error().first == IconFailure::NoIcon) {
    return std::unexpected(OpenError::other("SHGetFileInfoW returned no icon"));
  }
  return std::unexpected(OpenError::other("GetIconInfo: " + image.error().second));
}

std::expected<BgraImage, OpenError> shell_image(const std::filesystem::path& path,
                                                std::uint32_t width, std::uint32_t height) {
  width = std::clamp<std::uint32_t>(width, 1, kMaxSide);
  height = std::clamp<std::uint32_t>(height, 1, kMaxSide);
  if (auto picture = image_file_picture(path, width, height)) return std::move(*picture);
  auto icon = content_icon(path);
  if (!icon)
    return std::unexpected(OpenError::other("SHCreateItemFromParsingName: " + icon.error()));
  auto image = themed_icon(icon->get(), std::min(width, height));
  if (!image) return std::unexpected(OpenError::other("GetImage: " + image.error().second));
  return std::move(*image);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rgba(
    const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected(std::string("image size out of range"));
  }
  if (rgba.size() < static_cast<std::size_t>(width) * height * 4) {
    return std::unexpected(std::string("pixel buffer too small"));
  }
  glib::Ref<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
      rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width), static_cast<int>(height),
      static_cast<int>(width * 4), nullptr, nullptr));
  if (!pixbuf) return std::unexpected(std::string("cannot wrap the pixels"));
  gchar* buffer = nullptr;
  gsize size = 0;
  char compression_key[] = "compression";
  char compression_value[] = "1";
  char* keys[] = {compression_key, nullptr};
  char* values[] = {compression_value, nullptr};
  glib::Error error;
  if (gdk_pixbuf_save_to_bufferv(pixbuf.get(), &buffer, &size, "png", keys, values, error.out()) ==
      FALSE) {
    return std::unexpected(glib::error_text(error));
  }
  std::vector<std::uint8_t> png(reinterpret_cast<const std::uint8_t*>(buffer),
                                reinterpret_cast<const std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return png;
}

}  // namespace ornel::platform
