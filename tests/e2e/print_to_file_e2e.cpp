// A print job end to end: the job's thread, the GTK print operation on the main loop, and
// the output exported to a PDF file, read back with poppler.
#include <cairo.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/printing.h"
#include "services/print_job.h"
#include "support/temp_dir.h"
#include "test_pdfs.h"

namespace ornel {
namespace {

using testing::TempDir;

bool post_to_main(std::function<void()> work) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

struct Sheet {
  double width = 0;
  double height = 0;
  // The bounding box of the dark pixels, as fractions of the sheet.
  double left = 1, top = 1, right = 0, bottom = 0;
};

std::vector<Sheet> read_sheets(const fs::path& file) {
  std::vector<Sheet> sheets;
  GFile* gfile = g_file_new_for_path(file.c_str());
  PopplerDocument* doc = poppler_document_new_from_gfile(gfile, nullptr, nullptr, nullptr);
  g_object_unref(gfile);
  if (doc == nullptr) return sheets;
  for (int i = 0; i < poppler_document_get_n_pages(doc); ++i) {
    PopplerPage* page = poppler_document_get_page(doc, i);
    Sheet s;
    poppler_page_get_size(page, &s.width, &s.height);
    const int w = static_cast<int>(s.width / 4);
    const int h = static_cast<int>(s.height / 4);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, 0.25, 0.25);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = data + y * stride + x * 4;
        if (p[0] < 60 && p[1] < 60 && p[2] < 60) {
          s.left = std::min(s.left, double(x) / w);
          s.right = std::max(s.right, double(x + 1) / w);
          s.top = std::min(s.top, double(y) / h);
          s.bottom = std::max(s.bottom, double(y + 1) / h);
        }
      }
    }
    cairo_surface_destroy(surface);
    g_object_unref(page);
    sheets.push_back(s);
  }
  g_object_unref(doc);
  return sheets;
}

class PrintToFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }

  // Runs one job to its end on this thread's main loop; false on a time-out.
  bool run_job(const fs::path& source, platform::PdfExport target) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool finished = false;
    PrintJobHooks hooks{[this](const fs::path& p) { fallback = p; },
                        [&] { post_to_main([&] { finished = true; g_main_loop_quit(loop); }); }};
    start_print_job(source, platform::make_pdf_export_printer(post_to_main, std::move(target)), hooks);
    const guint timer = g_timeout_add_seconds(120, [](gpointer l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    if (finished) g_source_remove(timer);
    g_main_loop_unref(loop);
    return finished;
  }

  TempDir dir;
  std::optional<fs::path> fallback;
};

TEST_F(PrintToFile, ExportsTheChosenPagesTurnedOntoTheSheet) {
  const testing::TestPage pages[] = {testing::kLetterPortrait, testing::kLetterLandscape, testing::kSquare};
  testing::write_cairo_pdf(dir / "three.pdf", pages);
  const fs::path out = dir / "out.pdf";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_job(dir / "three.pdf", {out, platform::PrintChoice{{{2, 3}}, 2}, 150}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fallback);

  const std::vector<Sheet> sheets = read_sheets(out);
  ASSERT_EQ(sheets.size(), 4u);  // pages 2 and 3, two collated copies
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    SCOPED_TRACE(i);
    const Sheet& s = sheets[i];
    EXPECT_GT(s.height, s.width);  // portrait paper
    if (i % 2 == 0) {
      // The landscape page was turned a quarter clockwise: its top band is a tall strip on
      // the right of the sheet.
      EXPECT_GT(s.left, 0.75);
      EXPECT_GT(s.bottom - s.top, 0.5);
      EXPECT_LT(s.right - s.left, 0.2);
    } else {
      // The square page is upright and centred: its band is a wide strip above the middle.
      EXPECT_LT(s.bottom, 0.5);
      EXPECT_GT(s.right - s.left, 0.6);
      EXPECT_LT(s.bottom - s.top, 0.15);
      EXPECT_NEAR(s.left, 1 - s.right, 0.03);
    }
  }
}

TEST_F(PrintToFile, AnEmptyRangeEndsWithoutOutput) {
  const testing::TestPage pages[] = {testing::kLetterPortrait};
  testing::write_cairo_pdf(dir / "one.pdf", pages);
  const fs::path out = dir / "none.pdf";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_job(dir / "one.pdf", {out, platform::PrintChoice{{{3, 2}}, 1}, 150}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fallback);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PrintToFile, AFileThatCannotBePrintedGoesToTheEditor) {
  dir.write("broken.pdf", "%PDF-1.4\nbroken\n");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_job(dir / "broken.pdf", {dir / "x.pdf", platform::PrintChoice{}, 150}));
  EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with(
      "[ornel-desktop] voce di menu stampa: LoadFromFileAsync result: "));
  EXPECT_EQ(fallback, dir / "broken.pdf");
}

}  // namespace
}  // namespace ornel
