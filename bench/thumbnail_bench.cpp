// Thumbnail speed: the first page of a 100-page PDF at 256 and at 2048 pixels, against
// pdftoppm on the same file (the same rendering library, plus a process start). Targets:
// 256 faster than pdftoppm, 2048 within 1.1 times its time.
//
// Usage: thumbnail_bench [iterations]   (pdftoppm from poppler-utils must be on PATH)
#include <cairo-pdf.h>
#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "services/thumbnails.h"

// environ is passed to posix_spawnp, so pdftoppm inherits this process's environment, including
// the PATH it is found on.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A text document: 100 Letter pages of running text with a heading bar and a few shapes.
void write_document(const fs::path& file) {
  // The page is 612 by 792 points (US Letter). cairo finishes writing the file when the surface is
  // destroyed at the end.
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (int page = 0; page < 100; ++page) {
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.5);
    cairo_rectangle(cr, 36, 36, 540, 40);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.8, 0.3, 0.2);
    // 6.2832 is about 2π, so this draws a full filled circle of radius 40.
    cairo_arc(cr, 520, 700, 40, 0, 6.2832);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 10);
    // 55 lines at 12-point spacing from y=100 put the last baseline at 100+54*12=748, still above
    // the page bottom at 792.
    for (int line = 0; line < 55; ++line) {
      cairo_move_to(cr, 36, 100 + line * 12);
      const std::string text = fmt::format(
          "{}.{} Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
          "incididunt ut labore",
          page + 1, line + 1);
      cairo_show_text(cr, text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// The vector must not be empty. With an even count this takes the upper middle value: for 20
// samples it takes index 10, the 11th smallest.
double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each sample is the steady-clock wall time of one run, and the median limits the effect of slow
// outliers. Any failed run exits the program with status 1, since its timing would be meaningless.
double time_ms(const std::function<bool()>& run, int iterations) {
  std::vector<double> samples;
  for (int i = 0; i < iterations; ++i) {
    const auto start = Clock::now();
    if (!run()) {
      std::fprintf(stderr, "run failed\n");
      std::exit(1);
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median_ms(std::move(samples));
}

// Renders only page 1 (-f 1 -l 1) at the given -scale-to size. Every run writes to the same
// prefix, so it overwrites the previous output.
bool run_pdftoppm(const fs::path& file, const fs::path& out_prefix, int size) {
  const std::string scale = std::to_string(size);
  std::vector<std::string> args = {
      "pdftoppm", "-png",      "-f",  "1",           "-l",
      "1",        "-scale-to", scale, file.string(), out_prefix.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "pdftoppm", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // Only a normal exit with status 0 counts as success. Death by a signal is a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi returns 0 for text that is not a number, which max raises to 1, so there is always at
  // least one sample.
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const fs::path dir =
      fs::temp_directory_path() / fmt::format("ornel-thumbnail-bench-{}", getpid());
  fs::create_directories(dir);
  const fs::path file = dir / "hundred.pdf";
  write_document(file);

  bool all_met = true;
  for (const int size : {256, 2048}) {
    const double ours = time_ms(
        [&] {
          auto image = ornel::render_thumbnail(file, static_cast<std::uint32_t>(size),
                                               static_cast<std::uint32_t>(size));
          return image.has_value() && image->height == static_cast<std::uint32_t>(size);
        },
        iterations);
    const double theirs =
        time_ms([&] { return run_pdftoppm(file, dir / "out", size); }, iterations);
    // At 256 pixels ours must beat pdftoppm outright. At 2048 it may take 10% longer: with
    // pdftoppm at 50 ms, anything under 55 ms meets the target.
    const double limit = size == 256 ? 1.0 : 1.1;
    const bool met = ours < theirs * limit;
    all_met = all_met && met;
    std::printf(
        "%4d px: render_thumbnail %8.2f ms (PNG + Base64), pdftoppm %8.2f ms, ratio %.2f, target < "
        "%.1f: %s\n",
        size, ours, theirs, ours / theirs, limit, met ? "met" : "MISSED");
  }
  // The error_code overload keeps a failed cleanup from throwing, so the exit status reflects only
  // the targets.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return all_met ? 0 : 1;
}
