/*
 * Tests printing with a fake printer that plans sheets and draws them onto a recording canvas.
 * print_pdf turns pages to fit and collates copies, and fails before any dialog on missing,
 * damaged or pageless files. start_print_job runs jobs in the background one at a time. Each job
 * reports through two hooks: an editor fallback on failure, then one idle notice from the last
 * job, which decides whether to exit. print_in_editor prints at once only when the window's page
 * already holds the same document, and otherwise marks the print as pending.
 */
#include "services/print_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "shell/states.h"
#include "support/temp_dir.h"
#include "test_pdfs.h"

namespace ornel {
namespace {

using platform::PrintChoice;
using platform::PrintOutcome;
using testing::TempDir;
using Outcome = std::expected<PrintOutcome, OpenError>;

// Records one draw_image call: the image's size, the target rectangle, and whether the page's top
// band shows along the image's top or its right edge.
struct Drawn {
  std::uint32_t image_w, image_h;
  std::int32_t x, y, w, h;
  bool band_top, band_right;  // where the page's top band ended up
};

// The three colour bytes are tested together, so their BGRA order does not change the result.
bool dark(const platform::BgraImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return image.pixels[i] < 80 && image.pixels[i + 1] < 80 && image.pixels[i + 2] < 80;
}

class RecordingCanvas final : public platform::PrintCanvas {
 public:
  explicit RecordingCanvas(platform::PrintDevice device) : m_device(device) {}
  platform::PrintDevice device() const override { return m_device; }
  void draw_image(const platform::BgraImage& image, std::int32_t x, std::int32_t y, std::int32_t w,
                  std::int32_t h) override {
    // One probe sits at mid-width on row 1, where an upright page's top band lies. The other sits
    // at column width − 2, mid-height, where the band lands after a quarter turn clockwise.
    drawn.push_back({image.width, image.height, x, y, w, h, dark(image, image.width / 2, 1),
                     dark(image, image.width - 2, image.height / 2)});
  }
  std::vector<Drawn> drawn;

 private:
  platform::PrintDevice m_device;
};

// Stands in for the dialog and the print system: answers with a fixed choice and draws
// every planned sheet, or cancels, or fails.
class FakePrinter final : public platform::Printer {
 public:
  // Must be set before print is called, since calling an empty std::function throws.
  std::function<Outcome(std::string_view, platform::PrintSheets&)> behaviour;
  Outcome print(std::string_view name, platform::PrintSheets& sheets) override {
    return behaviour(name, sheets);
  }

  // Mimics the print system. It records the document name, plans the sheets for the choice, draws
  // sheets 0 to n − 1 on a fresh canvas, and stops at the first error. drawn and name_seen are
  // captured by reference and must outlive the returned function.
  static std::function<Outcome(std::string_view, platform::PrintSheets&)> printing(
      PrintChoice choice, platform::PrintDevice device, std::vector<Drawn>& drawn,
      std::string& name_seen) {
    return [choice, device, &drawn, &name_seen](std::string_view name,
                                                platform::PrintSheets& sheets) -> Outcome {
      name_seen = std::string(name);
      auto n = sheets.plan(choice);
      if (!n) return std::unexpected(n.error());
      RecordingCanvas canvas(device);
      for (std::uint64_t i = 0; i < *n; ++i) {
        if (auto r = sheets.draw(i, canvas); !r) return std::unexpected(r.error());
      }
      drawn = canvas.drawn;
      return PrintOutcome::Printed;
    };
  }
};

class PrintJob : public ::testing::Test {
 protected:
  // Three fixtures: a three-page PDF (letter portrait, letter landscape, square), a PDF with no
  // pages, and a file that has only a PDF header.
  void SetUp() override {
    const testing::TestPage pages[] = {testing::kLetterPortrait, testing::kLetterLandscape,
                                       testing::kSquare};
    testing::write_cairo_pdf(dir / "three.pdf", pages);
    testing::write_pageless_pdf(dir / "empty.pdf");
    dir.write("damaged.pdf", "%PDF-1.4\nnothing here\n");
  }
  TempDir dir;
};

TEST_F(PrintJob, PrintsTheChosenPagesTurnedAndCollated) {
  FakePrinter printer;
  std::vector<Drawn> drawn;
  std::string name;
  const platform::PrintDevice portrait{1600, 2100, 200, 200};
  // Pages 2 to 3, two copies, collated. Drawings therefore arrive as 2, 3, 2, 3, which puts the
  // landscape page at every even index.
  printer.behaviour = FakePrinter::printing(PrintChoice{{{2, 3}}, 2}, portrait, drawn, name);
  auto outcome = print_pdf(dir / "three.pdf", printer, kEnglish);
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_EQ(*outcome, PrintOutcome::Printed);
  EXPECT_EQ(name, "three.pdf");
  ASSERT_EQ(drawn.size(), 4u);  // pages 2 and 3, twice
  for (std::size_t copy = 0; copy < 2; ++copy) {
    const Drawn& landscape = drawn[copy * 2];
    EXPECT_LT(landscape.image_w, landscape.image_h);  // turned onto the portrait sheet
    EXPECT_TRUE(landscape.band_right);                // a quarter clockwise
    EXPECT_FALSE(landscape.band_top);
    EXPECT_EQ(landscape.w, 1600);
    // This matches a letter landscape page turned upright and fitted to width 1600: 1600 × 11 /
    // 8.5 ≈ 2070.6, rounded to 2071.
    EXPECT_EQ(landscape.h, 2071);
    const Drawn& square = drawn[copy * 2 + 1];
    EXPECT_EQ(square.image_w, square.image_h);
    EXPECT_TRUE(square.band_top);
    // The square is centred horizontally on the sheet.
    EXPECT_EQ(square.x, (1600 - square.w) / 2);
  }
}

TEST_F(PrintJob, BodyFailures) {
  FakePrinter printer;
  bool asked = false;
  printer.behaviour = [&](std::string_view, platform::PrintSheets&) -> Outcome {
    asked = true;
    return PrintOutcome::Printed;
  };
  // A missing file, a damaged file and a pageless file each fail with their own text. asked stays
  // false throughout, so the printer is never reached for them.
  EXPECT_EQ(print_pdf(dir / "missing.pdf", printer, kItalian).error().text(),
            "file not found: " + (dir / "missing.pdf").string());
  EXPECT_TRUE(print_pdf(dir / "damaged.pdf", printer, kItalian)
                  .error()
                  .text()
                  .starts_with("LoadFromFileAsync result: "));
  EXPECT_EQ(print_pdf(dir / "empty.pdf", printer, kItalian).error().text(), "PDF senza pagine");
  EXPECT_FALSE(asked);  // no dialog for a file that cannot be printed

  printer.behaviour = [](std::string_view, platform::PrintSheets&) -> Outcome {
    return PrintOutcome::Cancelled;
  };
  // Cancelling is a successful outcome passed through unchanged, not an error.
  EXPECT_EQ(print_pdf(dir / "three.pdf", printer, kItalian), Outcome(PrintOutcome::Cancelled));
}

// The events a job posts to the main thread, in order.
struct Posts {
  std::mutex mutex;
  std::vector<std::string> events;
  std::promise<void> idle;

  // The first hook records the editor fallback for a path. The second records idle and then
  // fulfils the promise outside the lock. A second idle on the same Posts would throw, because a
  // promise can be set only once.
  PrintJobHooks hooks() {
    return {[this](const fs::path& p) {
              std::lock_guard lock(mutex);
              events.push_back("editor " + p.string());
            },
            [this] {
              {
                std::lock_guard lock(mutex);
                events.push_back("idle");
              }
              idle.set_value();
            }};
  }
};

// A failure before or in the dialog logs one line and posts the editor fallback before idle. A
// failed dialog counts as such a failure. Cancelling or printing logs nothing and posts only idle.
TEST_F(PrintJob, OutcomesOfWholeJobs) {
  struct Case {
    const char* what;
    const char* file;
    std::optional<Outcome> printer;  // none: the file fails before the dialog
    std::string log;                 // the expected stderr
    bool fallback;
  };
  const auto missing = dir / "missing.pdf";
  const Case cases[] = {
      {"missing file", "missing.pdf", std::nullopt,
       "[ornel-desktop] voce di menu stampa: file not found: " + missing.string() + "\n", true},
      {"no pages", "empty.pdf", std::nullopt,
       "[ornel-desktop] voce di menu stampa: PDF senza pagine\n", true},
      {"cancelled dialog", "three.pdf", Outcome(PrintOutcome::Cancelled), "", false},
      {"failed dialog is no success", "three.pdf",
       Outcome(std::unexpected(OpenError::other("finestra di stampa non riuscita"))),
       "[ornel-desktop] voce di menu stampa: finestra di stampa non riuscita\n", true},
      {"printed", "three.pdf", Outcome(PrintOutcome::Printed), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto printer = std::make_shared<FakePrinter>();
    // Rows that fail before the dialog never reach the printer, so their default answer is never
    // used.
    const Outcome answer = c.printer.value_or(Outcome(PrintOutcome::Printed));
    printer->behaviour = [answer](std::string_view, platform::PrintSheets&) { return answer; };
    Posts posts;
    auto idle = posts.idle.get_future();
    ::testing::internal::CaptureStderr();
    start_print_job(dir / c.file, printer, posts.hooks());
    ASSERT_EQ(idle.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    std::vector<std::string> expected;
    if (c.fallback) expected.push_back("editor " + (dir / c.file).string());
    expected.push_back("idle");  // after the fallback
    EXPECT_EQ(posts.events, expected);
    EXPECT_EQ(print_jobs_running(), 0u);
  }
}

// behaviour blocks every caller until release is set, and active counts the calls inside it.
// Waiting for started == 1 means one job is in the printer while the other is queued, and both
// count as running. exit_if_idle_after_print stays put even though its window and background
// checks say "exit". After release, most_active == 1 shows the jobs ran one at a time, and the
// single "idle" shows only the last job posted it.
TEST_F(PrintJob, JobsRunOneAfterAnotherAndTheLastOneChecksForIdle) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  int active = 0;
  int most_active = 0;
  int started = 0;
  auto printer = std::make_shared<FakePrinter>();
  printer->behaviour = [&](std::string_view, platform::PrintSheets&) -> Outcome {
    std::unique_lock lock(mutex);
    most_active = std::max(most_active, ++active);
    ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    --active;
    return PrintOutcome::Printed;
  };
  Posts posts;
  auto idle = posts.idle.get_future();
  start_print_job(dir / "three.pdf", printer, posts.hooks());
  start_print_job(dir / "three.pdf", printer, posts.hooks());
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return started == 1; });
  }
  EXPECT_EQ(print_jobs_running(), 2u);
  bool exited = false;
  exit_if_idle_after_print(
      {[] { return false; }, [] { return false; }, [&](int) { exited = true; }});
  EXPECT_FALSE(exited);  // jobs still running
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_EQ(idle.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(most_active, 1);
  EXPECT_EQ(started, 2);
  EXPECT_EQ(posts.events, std::vector<std::string>{"idle"});  // once, by the last job
}

// The three hooks are window-open, background, and exit. Exit is called, with code 0, only when no
// window is open and the process is not in the background.
TEST(ExitIfIdleAfterPrint, Table) {
  struct Case {
    bool window_open, background;
    bool exits;
  };
  const Case cases[] = {
      {false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
  for (const auto& c : cases) {
    std::optional<int> code;
    exit_if_idle_after_print({[&] { return c.window_open; }, [&] { return c.background; },
                              [&](int value) { code = value; }});
    EXPECT_EQ(code.has_value(), c.exits) << c.window_open << c.background;
    if (code) {
      EXPECT_EQ(*code, 0);
    }
  }
}

TEST(PrintInEditor, PrintsAtOnceOrWhenThePageHasTheDocument) {
  struct Case {
    const char* what;
    std::optional<fs::path> path, loaded;
    bool has_document;
    bool dispatched;
  };
  // print_file is dispatched only when the page's loaded path names the same file, so "/d//a.pdf"
  // matches "/d/a.pdf", and the menus also report a document. In every other row, including a new
  // window whose entry the call creates, the entry is left with print_pending set.
  const Case cases[] = {
      {"page already holds the file", "/d/a.pdf", "/d//a.pdf", true, true},
      {"page has not fetched it yet", "/d/a.pdf", std::nullopt, true, false},
      {"page fetched another file", "/d/a.pdf", "/d/b.pdf", true, false},
      {"page reports no document yet", "/d/a.pdf", "/d/a.pdf", false, false},
      {"new window", std::nullopt, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StateRegistry states;
    register_desktop_states(states);
    if (c.path)
      (**states.find<Documents>()->windows.lock())["editor-2"] =
          DocumentEntry{c.path, c.loaded, false};
    (**states.find<Menus>()->windows.lock())["editor-2"].has_document = c.has_document;
    std::vector<std::string> dispatched;
    EditorPrintHooks hooks{
        [](const fs::path&) -> std::expected<std::string, std::string> { return "editor-2"; },
        [&](const std::string& label, std::string_view command) {
          dispatched.push_back(label + " " + std::string(command));
        }};
    print_in_editor(states, "/d/a.pdf", hooks);
    const auto entry = document_entry(*states.find<Documents>(), "editor-2");
    ASSERT_TRUE(entry);
    if (c.dispatched) {
      EXPECT_EQ(dispatched, std::vector<std::string>{"editor-2 file.print"});
      EXPECT_FALSE(entry->print_pending);
    } else {
      EXPECT_TRUE(dispatched.empty());
      EXPECT_TRUE(entry->print_pending);
    }
  }
}

// When the window cannot be opened, the error is logged with the print prefix, nothing is
// dispatched and no document entry is added.
TEST(PrintInEditor, AWindowThatCannotOpenIsLogged) {
  StateRegistry states;
  register_desktop_states(states);
  bool dispatched = false;
  EditorPrintHooks hooks{[](const fs::path&) -> std::expected<std::string, std::string> {
                           return std::unexpected(std::string("not a pdf"));
                         },
                         [&](const std::string&, std::string_view) { dispatched = true; }};
  ::testing::internal::CaptureStderr();
  print_in_editor(states, "/d/a.pdf", hooks);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ornel-desktop] voce di menu stampa: not a pdf\n");
  EXPECT_FALSE(dispatched);
  EXPECT_TRUE(states.find<Documents>()->windows.lock().value()->empty());
}

}  // namespace
}  // namespace ornel
