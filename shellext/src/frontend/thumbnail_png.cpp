/*
 * Turns a 32-bit GDI DIB section into a PNG file through libpng. write_bitmap_png checks the
 * bitmap, builds row pointers in top-to-bottom order and opens the file. write_rows then does the
 * libpng work and reports libpng failures through a long jump back into itself. Failures come back
 * as message texts, never as exceptions.
 */
#include "frontend/thumbnail_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ornel::frontend {

using namespace ornel::com;

namespace {

// The texts of a failed write, as the thumbnailer has always reported them.
constexpr const char* kWriteError = "error while writing to output stream";
constexpr const char* kPngError =
    "error occurred in libpng while reading from or writing to a PNG file";

// Passed to libpng as the error pointer, so the error callback can find the jump buffer.
struct PngFailure {
  std::jmp_buf jump;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
  // Never returns to libpng; control resumes at the setjmp in write_rows with a nonzero value.
  std::longjmp(static_cast<PngFailure*>(png_get_error_ptr(png))->jump, 1);
}

// Warnings are ignored so they do not reach stderr.
void on_png_warning(png_structp, png_const_charp) {}

bool opaque(const std::vector<const std::uint8_t*>& rows, int width) {
  for (const std::uint8_t* row : rows) {
    for (int x = 0; x < width; ++x) {
      // Each pixel is four bytes B, G, R, A, so byte 3 is alpha; one value below 255 makes the
      // picture keep its alpha channel.
      if (row[static_cast<std::size_t>(x) * 4 + 3] != 255) return false;
    }
  }
  return true;
}

// Writes rows of B, G, R, A (straight alpha) as an 8-bit PNG: RGB when every pixel is
// opaque, RGBA otherwise, with a white background chunk. Kept free of objects with
// destructors, since a libpng error leaves it by a long jump.
const char* write_rows(std::FILE* file, const std::vector<const std::uint8_t*>& rows, int width,
                       PngFailure& failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  // The jump point is set only after both structures exist, so the failure path can always destroy
  // both.
  if (setjmp(failure.jump) != 0) {
    png_destroy_write_struct(&png, &info);
    return kPngError;
  }
  const bool no_alpha = opaque(rows, width);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(rows.size()), 8,
               no_alpha ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A white background chunk tells viewers what to show behind transparent pixels.
  png_color_16 white{};
  white.red = white.green = white.blue = white.gray = 255;
  png_set_bKGD(png, info, &white);
  png_write_info(png, info);
  // The rows are in B, G, R order in memory; this makes libpng swap them into the PNG's R, G, B.
  png_set_bgr(png);
  // For RGB output the input still has four bytes per pixel; declaring the fourth as filler makes
  // libpng drop the alpha byte.
  if (no_alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(rows.size()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return nullptr;
}

}  // namespace

std::expected<void, std::string> write_bitmap_png(HBITMAP bitmap,
                                                  const std::filesystem::path& out) {
  DIBSECTION ds{};
  // GetObjectW fills the whole DIBSECTION only for a DIB section, so a device-dependent bitmap or
  // a null pixel pointer is rejected, as are other depths and empty sizes.
  if (GetObjectW(bitmap, sizeof ds, &ds) != static_cast<int>(sizeof ds) ||
      ds.dsBm.bmBits == nullptr || ds.dsBm.bmBitsPixel != 32 || ds.dsBm.bmWidth <= 0 ||
      ds.dsBm.bmHeight <= 0) {
    return std::unexpected(std::string("not a 32-bit bitmap"));
  }
  const int w = ds.dsBm.bmWidth;
  const int h = ds.dsBm.bmHeight;
  // A negative header height marks a top-down DIB; a positive one stores the bottom row first.
  const bool top_down = ds.dsBmih.biHeight < 0;
  const auto* src = static_cast<const std::uint8_t*>(ds.dsBm.bmBits);
  const auto src_stride = static_cast<std::size_t>(ds.dsBm.bmWidthBytes);
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(h));
  // For a bottom-up DIB the PNG's first row is the last in memory: with h = 3, y = 0 points at
  // memory row 2 and y = 2 at row 0.
  for (int y = 0; y < h; ++y)
    rows[static_cast<std::size_t>(y)] =
        src + static_cast<std::size_t>(top_down ? y : h - 1 - y) * src_stride;

  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return std::unexpected(std::string(kWriteError));
  // The jump buffer lives in this frame, which outlives every call that may jump to it.
  PngFailure failure;
  const char* error = write_rows(file, rows, w, failure);
  // A close failure is reported only when writing itself succeeded, so the first error wins.
  if (std::fclose(file) != 0 && error == nullptr) error = kWriteError;
  if (error != nullptr) return std::unexpected(std::string(error));
  return {};
}

}  // namespace ornel::frontend
