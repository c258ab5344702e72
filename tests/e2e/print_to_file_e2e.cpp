// A print job end to end: the job's thread, the GTK print operation on the main loop, and
// the output exported to a PDF file, read back with poppler.
#include <cairo.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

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
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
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
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
  }

  // Runs one job to its end on this thread's main loop; false on a time-out.
  bool run_job(const fs::path& source, platform::PdfExport target) {
    return run_job(source, platform::make_pdf_export_printer(post_to_main, std::move(target)));
  }

  bool run_job(const fs::path& source, std::shared_ptr<platform::Printer> printer) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool finished = false;
    PrintJobHooks hooks{[this](const fs::path& p) { fallback = p; },
                        [&] {
                          post_to_main([&] {
                            finished = true;
                            g_main_loop_quit(loop);
                          });
                        }};
    start_print_job(source, std::move(printer), hooks);
    const guint timer = g_timeout_add_seconds(
        120,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    if (finished) g_source_remove(timer);
    g_main_loop_unref(loop);
    return finished;
  }

  TempDir dir;
  std::optional<fs::path> fallback;
};

TEST_F(PrintToFile, ExportsTheChosenPagesTurnedOntoTheSheet) {
  const testing::TestPage pages[] = {testing::kLetterPortrait, testing::kLetterLandscape,
                                     testing::kSquare};
  testing::write_cairo_pdf(dir / "three.pdf", pages);
  const fs::path out = dir / "out.pdf";
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_job(dir / "three.pdf", {out, platform::PrintChoice{{{2, 3}}, 2}, 150}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[ornel-desktop]"), std::string::npos);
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
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[ornel-desktop]"), std::string::npos);
  EXPECT_FALSE(fallback);
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(PrintToFile, AFileThatCannotBePrintedGoesToTheEditor) {
  dir.write("broken.pdf", "%PDF-1.4\nbroken\n");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_job(dir / "broken.pdf", {dir / "x.pdf", platform::PrintChoice{}, 150}));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[ornel-desktop] voce di menu stampa: LoadFromFileAsync result: "),
            std::string::npos);
  EXPECT_EQ(fallback, dir / "broken.pdf");
}

// Plays the user at the print dialog: `answer` gets the dialog once it is on screen and
// returns true when it has answered.
struct DialogUser {
  std::function<bool(GtkPrintUnixDialog*)> answer;
  bool seen = false;
  bool answered = false;

  static gboolean poll(gpointer data) {
    auto* self = static_cast<DialogUser*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkPrintUnixDialog* dialog = nullptr;
    for (GList* w = windows; w != nullptr; w = w->next) {
      if (GTK_IS_PRINT_UNIX_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
        dialog = GTK_PRINT_UNIX_DIALOG(w->data);
      }
    }
    g_list_free(windows);
    if (dialog == nullptr) return G_SOURCE_CONTINUE;
    self->seen = true;
    self->answered = self->answer(dialog);
    return self->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  }
};

TEST_F(PrintToFile, CancellingTheDialogPrintsNothing) {
  const testing::TestPage pages[] = {testing::kLetterPortrait};
  testing::write_cairo_pdf(dir / "one.pdf", pages);
  DialogUser user{[](GtkPrintUnixDialog* dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return true;
  }};
  const guint poller = g_timeout_add(50, DialogUser::poll, &user);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_job(dir / "one.pdf", platform::make_dialog_printer(post_to_main)));
  if (!user.answered) g_source_remove(poller);
  EXPECT_TRUE(user.seen);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[ornel-desktop]"), std::string::npos);
  EXPECT_FALSE(fallback);
}

TEST_F(PrintToFile, TheDialogsChoiceReachesTheOutput) {
  const testing::TestPage pages[] = {testing::kLetterPortrait, testing::kLetterLandscape,
                                     testing::kSquare};
  testing::write_cairo_pdf(dir / "three.pdf", pages);
  const fs::path out = dir / "printed.pdf";
  gchar* uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
  const std::string output_uri = uri;
  g_free(uri);
  bool configured = false;
  DialogUser user{[&](GtkPrintUnixDialog* dialog) {
    if (!configured) {
      // What a user would pick: the file printer, pages 1 and 3, two copies.
      GtkPrintSettings* settings = gtk_print_settings_new();
      gtk_print_settings_set_printer(settings, "Print to File");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, output_uri.c_str());
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_RANGES);
      GtkPageRange ranges[] = {{0, 0}, {2, 2}};
      gtk_print_settings_set_page_ranges(settings, ranges, 2);
      gtk_print_settings_set_n_copies(settings, 2);
      gtk_print_settings_set_collate(settings, TRUE);
      gtk_print_unix_dialog_set_settings(dialog, settings);
      g_object_unref(settings);
      configured = true;
    }
    GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog);
    if (printer == nullptr || !gtk_printer_is_virtual(printer))
      return false;  // still looking for printers
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return true;
  }};
  const guint poller = g_timeout_add(100, DialogUser::poll, &user);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_job(dir / "three.pdf", platform::make_dialog_printer(post_to_main)));
  if (!user.answered) g_source_remove(poller);
  EXPECT_TRUE(user.answered);
  // The print backends may warn about a missing system bus; the program itself says nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("[ornel-desktop]"), std::string::npos);
  EXPECT_FALSE(fallback);
  // The job ends only once the output has been handed over: the file is complete now.
  const std::vector<Sheet> sheets = read_sheets(out);
  ASSERT_EQ(sheets.size(), 4u);      // pages 1 and 3, twice
  EXPECT_LT(sheets[0].bottom, 0.2);  // the portrait page: band at the top
  EXPECT_GT(sheets[1].right - sheets[1].left, 0.6);
  EXPECT_GT(sheets[1].top, 0.1);  // the square page, centred lower down
}

// Sheets that fail on demand, to see the output abort cleanly.
class FailingSheets final : public platform::PrintSheets {
 public:
  std::expected<std::uint64_t, OpenError> plan(const platform::PrintChoice&) override { return 3; }
  std::expected<void, OpenError> draw(std::uint64_t index, platform::PrintCanvas&) override {
    if (index == 1) return std::unexpected(OpenError::other("Render result: out of memory"));
    return {};
  }
};

// Runs Printer::print on a thread of its own while this thread's main loop serves it.
std::optional<std::expected<platform::PrintOutcome, OpenError>> print_on_thread(
    platform::Printer& printer, platform::PrintSheets& sheets) {
  std::optional<std::expected<platform::PrintOutcome, OpenError>> result;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread job([&] {
    auto r = printer.print("sheets", sheets);
    post_to_main([&, r] {
      result = r;
      g_main_loop_quit(loop);
    });
  });
  g_main_loop_run(loop);
  job.join();
  g_main_loop_unref(loop);
  return result;
}

TEST_F(PrintToFile, OutputFailuresAreErrors) {
  FailingSheets sheets;
  auto aborted = platform::make_pdf_export_printer(post_to_main, {dir / "aborted.pdf", {}, 72});
  auto r = print_on_thread(*aborted, sheets);
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error().text(), "Render result: out of memory");
}

TEST_F(PrintToFile, UnwritableOutputIsAnError) {
  FailingSheets sheets;
  auto unwritable =
      platform::make_pdf_export_printer(post_to_main, {dir / "no" / "such" / "folder.pdf", {}, 72});
  auto r = print_on_thread(*unwritable, sheets);
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_TRUE(r->error().text().starts_with("StartDoc non riuscito")) << r->error().text();
}

}  // namespace
}  // namespace ornel
