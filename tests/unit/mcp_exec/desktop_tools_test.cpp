// pdf_show, pdf_current_document and pdf_duplicate_current over a scripted live client.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/atomic_file.h"
#include "exec_fakes.h"
#include "mcp/exec/desktop_tools.h"
#include "mcp/prefs.h"

namespace ornel::mcp {
namespace {

using testing::bytes_of;
using testing::ExecHarness;

// Splits on '\n' and keeps empty pieces: "a\n" gives {"a", ""}, and empty text gives one empty
// string, because substr clamps the npos length to the end of the text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// HOME (and with it Documents) inside the harness's folder for the length of a test.
class DesktopToolsTest : public ::testing::Test {
 protected:
  // Each variable's prior value, or nullopt when unset, is saved before it is overwritten. h is
  // already constructed here, since members are initialized before the constructor body runs.
  DesktopToolsTest() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", h.root().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (h.root() / "config").c_str(), 1);
  }
  // Restores each saved variable, unsetting those that were absent, so later tests see the
  // original environment.
  ~DesktopToolsTest() override {
    for (const auto& [name, value] : m_saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // The folder where pdf_duplicate_current writes, under the redirected HOME.
  fs::path mcp_folder() const { return h.root() / "Documents" / "Ornel MCP"; }

  ExecHarness h;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Each call queues one live answer first. The first show creates "Report (Ornel).pdf" beside the
// original, answers in three lines with created true, and sends one LiveShow carrying the copy's
// path and the page. The second reuses the copy: created false, two lines, and no page in the
// request.
TEST_F(DesktopToolsTest, ShowMakesTheWorkingCopyOnceAndShowsIt) {
  const std::string original = h.pdf("Report.pdf");
  const std::string copy = h.path("Report (Ornel).pdf");
  h.live->answer(Json{{"shown", true}});
  auto first = h.call("pdf_show", Json{{"path", original}, {"page", 3}});
  ASSERT_TRUE(first) << first.error();
  const auto lines = lines_of(ExecHarness::text(first));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], copy + " is open in an Ornel window.");
  EXPECT_EQ(lines[1], "It is a working copy of " + original + ": the original is never modified.");
  EXPECT_TRUE(lines[2].starts_with("Change it with show: true, or by passing this path, in pdf_annotate, "));
  EXPECT_EQ(first->structured_content, (Json{{"workingCopy", copy}, {"created", true}}));
  ASSERT_EQ(h.live->requests.size(), 1u);
  const auto& show = std::get<LiveShow>(h.live->requests[0]);
  EXPECT_EQ(show.path, fs::path(copy));
  EXPECT_EQ(show.page, 3u);

  h.live->answer(Json{{"shown", true}});
  auto second = h.call("pdf_show", Json{{"path", original}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(lines_of(ExecHarness::text(second)).size(), 2u);
  EXPECT_EQ(second->structured_content, (Json{{"workingCopy", copy}, {"created", false}}));
  EXPECT_FALSE(std::get<LiveShow>(h.live->requests[1]).page);
}

// The path "current" is refused. Page 0 is refused only after the working copy exists, so the copy
// stays but no request reaches the window. A live failure's message becomes the call error.
TEST_F(DesktopToolsTest, ShowRefusalsAndDesktopFailures) {
  EXPECT_FALSE(h.call("pdf_show", Json{{"path", "current"}}));
  const std::string original = h.pdf("Bad page.pdf");
  auto bad_page = h.call("pdf_show", Json{{"path", original}, {"page", 0}});
  ASSERT_FALSE(bad_page);
  EXPECT_TRUE(fs::exists(h.path("Bad page (Ornel).pdf"))) << "the copy stays";
  EXPECT_TRUE(h.live->requests.empty());

  h.live->fail("UNAVAILABLE", "Ornel could not open a window.");
  auto failed = h.call("pdf_show", Json{{"path", original}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Ornel could not open a window.");
}

// The window label from the live answer becomes the info run's context window. Pages of kind
// "scanned" are counted (3 of 12), and a null path gives onDisk false plus the "not a file on
// disk" line.
TEST_F(DesktopToolsTest, CurrentDocumentNamesItAndCountsItsPagesInItsWindow) {
  h.live->answer(Json{{"label", "editor-2"}, {"name", "Scan.pdf"}, {"path", nullptr}});
  Json pages = Json::array();
  for (int i = 1; i <= 12; ++i) pages.push_back(Json{{"page", i}, {"kind", i <= 3 ? "scanned" : "text"}});
  h.runner->reply(Json{{"pageCount", 12}, {"pages", pages}});
  auto result = h.call("pdf_current_document");
  ASSERT_TRUE(result) << result.error();
  const auto lines = lines_of(ExecHarness::text(result));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "The document open in Ornel is \"Scan.pdf\": 12 pages, 3 scanned (pdf_ocr reads them).");
  EXPECT_EQ(lines[2], "It is not a file on disk (Ornel archive or unsaved): duplicate it to get a file.");
  EXPECT_EQ(result->structured_content, (Json{{"name", "Scan.pdf"}, {"pageCount", 12}, {"onDisk", false}}));
  ASSERT_EQ(h.runner->runs.size(), 1u);
  EXPECT_EQ(h.runner->runs[0].operation, "info");
  EXPECT_EQ(h.runner->runs[0].context.window, "editor-2");

  // A NO_DOCUMENT failure comes back with its message as the error.
  h.live->fail("NO_DOCUMENT", std::string(kDesktopNotRunning));
  auto none = h.call("pdf_current_document");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kDesktopNotRunning);
}

// Each round queues a current-document answer, then an export answer carrying a "pdf" output file.
// The name " Report.pdf.pdf " is trimmed and written as "Report.pdf", and the second round as
// "Report (2).pdf". Prefs list the folder once despite two writes.
TEST_F(DesktopToolsTest, DuplicateWritesTheWindowsDocumentUnderAFreeName) {
  const Json current{{"label", "editor-1"}, {"name", "Offer.pdf"}, {"path", "/docs/Offer.pdf"}};
  for (int i = 0; i < 2; ++i) {
    h.live->answer(current);
    h.live->answer(Json(), OutputFiles{{"pdf", bytes_of("%PDF-shown")}});
    auto result = h.call("pdf_duplicate_current", Json{{"name", " Report.pdf.pdf "}});
    ASSERT_TRUE(result) << result.error();
    const fs::path written = mcp_folder() / (i == 0 ? "Report.pdf" : "Report (2).pdf");
    EXPECT_EQ(*read_file_capped(written, 1 << 20), "%PDF-shown");
    EXPECT_EQ(result->structured_content, (Json{{"path", written.string()}, {"name", "Offer.pdf"}}));
    EXPECT_EQ(lines_of(ExecHarness::text(result))[1],
              "It is a copy of \"Offer.pdf\" as shown in Ornel; the open document is untouched. Use "
              "this path in the other tools.");
  }
  // Request 1 is the first round's export, and it targets the label from request 0.
  EXPECT_EQ(std::get<LiveExport>(h.live->requests[1]).window, "editor-1");
  EXPECT_EQ(load_mcp_prefs(h.server.app_data).folders, std::vector<fs::path>{mcp_folder()})
      << "the folder is authorized once";

  // Two rounds made 4 requests, and the bad name adds only the current-document query, giving 5:
  // the name is refused before any export.
  h.live->answer(current);
  auto bad = h.call("pdf_duplicate_current", Json{{"name", "sub/x"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "name must be a file name, without folders.");
  EXPECT_EQ(h.live->requests.size(), 5u) << "nothing is sent to the window";
}

// When the export fails with UNSUPPORTED and the document has a path, the file on disk is copied
// instead. With a null path the export error passes through. An export answer without a "pdf" file
// gives "The editor returned no file."
TEST_F(DesktopToolsTest, DuplicateReadsTheFileWhenTheEditorCannotExport) {
  const std::string saved = h.pdf("Saved.pdf", "%PDF-on-disk");
  h.live->answer(Json{{"label", "editor-1"}, {"name", "Saved.pdf"}, {"path", saved}});
  h.live->fail("UNSUPPORTED", "cannot export");
  auto result = h.call("pdf_duplicate_current");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*read_file_capped(mcp_folder() / "Saved.pdf", 1 << 20), "%PDF-on-disk");

  h.live->answer(Json{{"label", "editor-1"}, {"name", "Unsaved"}, {"path", nullptr}});
  h.live->fail("UNSUPPORTED", "cannot export");
  auto unsaved = h.call("pdf_duplicate_current");
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error(), "cannot export");

  h.live->answer(Json{{"label", "editor-1"}, {"name", "Empty.pdf"}});
  h.live->answer(Json());
  auto empty = h.call("pdf_duplicate_current");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "The editor returned no file.");
}

// The first free name wins: with "a.pdf" and "a (2).pdf" taken, the next is "a (3).pdf".
TEST(UniquePdfPath, TakesTheFirstFreeName) {
  ornel::testing::TempDir dir;
  EXPECT_EQ(unique_pdf_path(dir.path(), "a"), dir.path() / "a.pdf");
  dir.write("a.pdf", "x");
  dir.write("a (2).pdf", "x");
  EXPECT_EQ(unique_pdf_path(dir.path(), "a"), dir.path() / "a (3).pdf");
}

}  // namespace
}  // namespace ornel::mcp
