// The thumbnailer front-end against pdftoppm on the same 100-page PDF, both drawing the
// first page into 256 pixels as a PNG file: wall time per run of each program, started afresh
// each time as a file manager starts a thumbnailer. The two pictures must be alike (size, bit
// depth, colour type); the target is a median within 1.1 times pdftoppm's.
//
//   shellext_thumbnailer_bench [runs [folder]]   (30 runs, 5 at least; the document and
//                                                pictures are kept in `folder` when given)
#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A text-heavy document: every page has a heading, forty lines of text and a few shapes.
void write_document(const fs::path& path) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (int page = 1; page <= 100; ++page) {
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.6);
    cairo_rectangle(cr, 40, 40, 515, 60);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 24);
    cairo_move_to(cr, 56, 80);
    const std::string title = "Capitolo " + std::to_string(page);
    cairo_show_text(cr, title.c_str());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (int line = 0; line < 40; ++line) {
      cairo_move_to(cr, 56, 130 + line * 16.5);
      cairo_show_text(
          cr, "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.");
    }
    cairo_set_source_rgba(cr, 0.8, 0.1, 0.1, 0.5);
    cairo_arc(cr, 480, 760, 40, 0, 6.283);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Wall time and processor time (user + system) of one run, in milliseconds.
struct Run {
  double wall;
  double cpu;
};

double ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

Run run_ms(const std::vector<std::string>& argv) {
  std::vector<std::string> storage = argv;
  std::vector<char*> args;
  for (std::string& a : storage) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0]);
    std::exit(1);
  }
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          ms(usage.ru_utime) + ms(usage.ru_stime)};
}

struct Stats {
  double median;
  double mean;
  double best;
};

// A PNG file's header fields: width, height, bit depth and colour type.
struct PngKind {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int depth = 0;
  int colour = 0;
  bool operator==(const PngKind&) const = default;
};

PngKind png_kind(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char h[26] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return {};
  const auto be32 = [&](int at) {
    return (std::uint32_t{h[at]} << 24) | (std::uint32_t{h[at + 1]} << 16) |
           (std::uint32_t{h[at + 2]} << 8) | std::uint32_t{h[at + 3]};
  };
  return {be32(16), be32(20), h[24], h[25]};
}

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size()),
          v.front()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;  // a median of 5 at least
  const bool keep = argc > 2;
  std::string pattern = (fs::temp_directory_path() / "ornel-bench-XXXXXX").string();
  if (keep) {
    pattern = argv[2];
    fs::create_directories(pattern);
  } else if (::mkdtemp(pattern.data()) == nullptr) {
    return 1;
  }
  const fs::path dir = pattern;
  const fs::path pdf = dir / "cento-pagine.pdf";
  write_document(pdf);

  const std::vector<std::string> ours = {ORNEL_THUMBNAILER, "-s", "256", pdf.string(),
                                         (dir / "ours.png").string()};
  const std::vector<std::string> reference = {"pdftoppm",
                                              "-png",
                                              "-singlefile",
                                              "-scale-to",
                                              "256",
                                              pdf.string(),
                                              (dir / "reference").string()};
  run_ms(ours);  // warm the page cache and the dynamic loader for both
  run_ms(reference);
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> a_cpu;
  std::vector<double> b_cpu;
  for (int i = 0; i < runs; ++i) {  // interleaved, so that both see the same machine load
    const Run x = run_ms(ours);
    const Run y = run_ms(reference);
    a.push_back(x.wall);
    a_cpu.push_back(x.cpu);
    b.push_back(y.wall);
    b_cpu.push_back(y.cpu);
  }
  const PngKind kind = png_kind(dir / "ours.png");
  if (kind.width == 0 || !(kind == png_kind(dir / "reference.png"))) {
    std::fprintf(stderr, "the two pictures differ in size or kind\n");
    return 1;
  }
  const Stats sa = stats(a);
  const Stats sb = stats(b);
  std::printf(
      "100-page PDF (%ju bytes), first page into %ux%u PNG (%d-bit, colour type %d), "
      "%d runs each\n",
      static_cast<std::uintmax_t>(fs::file_size(pdf)), kind.width, kind.height, kind.depth,
      kind.colour, runs);
  std::printf("%-24s median %7.2f ms  mean %7.2f ms  best %7.2f ms\n", "ornel-pdf-thumbnailer",
              sa.median, sa.mean, sa.best);
  std::printf("%-24s median %7.2f ms  mean %7.2f ms  best %7.2f ms\n", "pdftoppm", sb.median,
              sb.mean, sb.best);
  // Processor time shows the work alone where a busy machine blurs the wall time.
  const double cpu_a = stats(a_cpu).median;
  const double cpu_b = stats(b_cpu).median;
  std::printf("processor time (median): %.2f ms against %.2f ms, ratio %.2f\n", cpu_a, cpu_b,
              cpu_a / cpu_b);
  const double ratio = sa.median / sb.median;
  std::printf("ratio (median wall time): %.2f, target <= 1.10: %s\n", ratio,
              ratio <= 1.10 ? "met" : "MISSED");
  if (!keep) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return ratio <= 1.10 ? 0 : 1;
}
