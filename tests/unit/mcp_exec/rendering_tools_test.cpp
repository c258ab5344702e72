// The page rendering tools: resolution rule, images inline, page files checked before
// any write.
#include <gtest/gtest.h>

#include "exec_fakes.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;
using testing::bytes_of;
using testing::ExecHarness;

// dpi defaults to 96 for one page and 50 for several. Whole numbers from 18 to 300 are kept, while
// 17, 301 and 0 are refused. A fraction (150.5), a string, a negative number or 1e15 is not
// refused but falls back to the default, so -20 renders at 96 while 0 fails.
TEST(ExecRendering, Resolution) {
  struct Case {
    Json dpi;  // null: absent
    // dpi sent by pdf_render_page; empty when the call must be refused.
    std::optional<std::uint64_t> page_dpi;
    // dpi sent by pdf_render_pages; empty when refused.
    std::optional<std::uint64_t> pages_dpi;
  } cases[] = {
      {Json(), 96, 50},    {Json(18), 18, 18},   {Json(300), 300, 300}, {Json(17), {}, {}},
      {Json(301), {}, {}}, {Json(0), {}, {}},    {Json(150.5), 96, 50}, {Json("150"), 96, 50},
      {Json(-20), 96, 50}, {Json(1e15), 96, 50},
  };
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  for (const Case& c : cases) {
    for (const char* tool : {"pdf_render_page", "pdf_render_pages"}) {
      const bool single = std::string_view(tool) == "pdf_render_page";
      const auto expected = single ? c.page_dpi : c.pages_dpi;
      Json args{{"path", a}, {"page", 1}};
      if (!c.dpi.is_null()) args["dpi"] = c.dpi;
      h.runner->runs.clear();
      // The png output is queued because pdf_render_page fails when the editor brings no image.
      if (expected) h.runner->reply(Json::object(), {{"png", bytes_of("P")}});
      const auto r = h.call(tool, args);
      if (!expected) {
        EXPECT_EQ(r.error(), "dpi must be between 18 and 300.") << tool << " " << c.dpi;
        EXPECT_TRUE(h.runner->runs.empty());
      } else {
        ASSERT_EQ(h.runner->runs.size(), 1u) << tool << " " << c.dpi;
        // The sent dpi compares equal to an unsigned integer, so fallbacks and kept values reach
        // the editor as whole numbers.
        EXPECT_EQ(h.runner->runs[0].arguments["dpi"], *expected) << tool << " " << c.dpi;
      }
    }
  }
}

// The answer is a text part and then an image part holding the png bytes in base64. "downscaled":
// true adds the 4096 x 4096 note.
TEST(ExecRendering, OnePage) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  h.runner->reply(Json{{"width", 816}, {"height", 1056}, {"downscaled", true}},
                  {{"png", bytes_of("PNGDATA")}});
  const auto r = h.call("pdf_render_page", Json{{"path", a}, {"page", 4}, {"dpi", 72}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(h.runner->runs[0].operation, "renderPage");
  EXPECT_EQ(h.runner->runs[0].arguments,
            (Json{{"input", "in0"}, {"page", 4}, {"dpi", 72}, {"password", nullptr}}));
  EXPECT_EQ(
      r->content,
      Json::parse(
          R"([{"type":"text","text":"Page 4 at 72 dpi: 816 x 1056 pixels.\nThe image was reduced to stay within 4096 x 4096 pixels."},
                            {"type":"image","data":"UE5HREFUQQ==","mimeType":"image/png"}])"));
  // A rendered page gives no structured content, only the two content parts.
  EXPECT_FALSE(r->structured_content);

  // Page 0 is refused, since pages are 1-based.
  EXPECT_EQ(h.call("pdf_render_page", Json{{"path", a}, {"page", 0}}).error(),
            "\"page\" must be a page number, 1-based.");
  // A reply that brings no png file is an error, not an empty image.
  h.runner->reply(Json::object());
  EXPECT_EQ(h.call("pdf_render_page", Json{{"path", a}, {"page", 1}}).error(),
            "The editor finished without producing the png file. Try again or report the "
            "problem.");
}

// An existing output file is refused before any run. With overwrite true its old content is
// replaced, and the answer gives the new size (3 bytes) after the render lines.
TEST(ExecRendering, OnePageSaved) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string out = h.pdf("p.png", "old");
  EXPECT_EQ(h.call("pdf_render_page", Json{{"path", a}, {"page", 1}, {"output_path", out}}).error(),
            "output_path \"" + out +
                "\" already exists. Choose another name, or pass overwrite: true to replace it.");
  EXPECT_TRUE(h.runner->runs.empty());

  h.runner->reply(Json{{"width", 1}, {"height", 2}, {"downscaled", true}},
                  {{"png", bytes_of("NEW")}});
  const auto r = h.call("pdf_render_page",
                        Json{{"path", a}, {"page", 1}, {"output_path", out}, {"overwrite", true}});
  EXPECT_EQ(ExecHarness::text(r),
            "Page 1 at 96 dpi: 1 x 2 pixels.\nThe image was reduced to stay within 4096 x 4096 "
            "pixels.\nCreated " +
                out + " (3 bytes).");
  EXPECT_EQ(TempDir::read(out), "NEW");

  // A document open in a window cannot take output_path; the error points to a duplicate instead.
  h.live->answer(Json{{"label", "editor-1"}, {"name", "x"}});
  EXPECT_EQ(h.call("pdf_render_page", Json{{"path", "current"}, {"page", 1}, {"output_path", out}})
                .error(),
            "The current document is edited in its Ornel window: omit output_path, or duplicate "
            "it first with pdf_duplicate_current and work on that file.");
}

// One text part gives the page count and dpi, then each page gets a "Page N:" label and its image.
// The editor's file keys (p2, p4) only pick out the bytes.
TEST(ExecRendering, SeveralPages) {
  ExecHarness h;
  const std::string a = h.pdf("report.pdf");
  h.runner->reply(
      Json::parse(R"({"pages": [{"page": 2, "file": "p2"}, {"page": 4, "file": "p4"}]})"),
      {{"p2", bytes_of("two")}, {"p4", bytes_of("four")}});
  const auto r = h.call("pdf_render_pages", Json{{"path", a}, {"pages", "2,4"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(h.runner->runs[0].operation, "renderPages");
  EXPECT_EQ(h.runner->runs[0].arguments,
            Json::parse(R"({"input":"in0","pages":[[2,2],[4,4]],"dpi":50,"password":null})"));
  EXPECT_EQ(r->content, Json::parse(R"([
      {"type":"text","text":"2 pages at 50 dpi."},
      {"type":"text","text":"Page 2:"}, {"type":"image","data":"dHdv","mimeType":"image/png"},
      {"type":"text","text":"Page 4:"}, {"type":"image","data":"Zm91cg==","mimeType":"image/png"}])"));

  fs::create_directories(h.docs / "out");
  h.runner->reply(
      Json::parse(R"({"pages": [{"page": 2, "file": "p2"}, {"page": 4, "file": "p4"}]})"),
      {{"p2", bytes_of("two")}, {"p4", bytes_of("four")}});
  // With output_dir, each file is named from the document stem: report.pdf gives report-page-2.png
  // and report-page-4.png. dpi 20 is within range and is sent.
  const auto saved =
      h.call("pdf_render_pages", Json{{"path", a}, {"output_dir", h.path("out")}, {"dpi", 20}});
  EXPECT_EQ(saved->content[0]["text"], "2 pages at 20 dpi.\nCreated " + h.path("out") +
                                           "/report-page-2.png (3 bytes).\nCreated " +
                                           h.path("out") + "/report-page-4.png (4 bytes).");
  EXPECT_EQ(TempDir::read(h.docs / "out" / "report-page-4.png"), "four");
}

// All page files are checked before the first write, so a refused call leaves the folder as it
// was.
TEST(ExecRendering, PageFilesCheckedBeforeAnyWrite) {
  ExecHarness h;
  const std::string a = h.pdf("report.pdf");
  fs::create_directories(h.docs / "out");
  const std::string dir = h.path("out");

  // A page listed twice would write its file twice.
  h.runner->reply(Json::parse(R"({"pages": [{"page": 2, "file": "a"}, {"page": 3, "file": "b"},
                                            {"page": 2, "file": "c"}]})"),
                  {{"a", bytes_of("1")}, {"b", bytes_of("2")}, {"c", bytes_of("3")}});
  EXPECT_EQ(h.call("pdf_render_pages", Json{{"path", a}, {"pages", "2-3,2"}, {"output_dir", dir}})
                .error(),
            "\"" + dir +
                "/report-page-2.png\" would be written twice: ask for each page or range "
                "only once.");
  // The duplicate is found after rendering but before writing, so neither page file exists.
  EXPECT_TRUE(fs::is_empty(h.docs / "out"));

  // The second page file exists: nothing is written.
  h.pdf("out/report-page-4.png", "keep");
  h.runner->reply(Json::parse(R"({"pages": [{"page": 2, "file": "a"}, {"page": 4, "file": "b"}]})"),
                  {{"a", bytes_of("1")}, {"b", bytes_of("2")}});
  EXPECT_EQ(h.call("pdf_render_pages", Json{{"path", a}, {"output_dir", dir}}).error(),
            "output_path \"" + dir +
                "/report-page-4.png\" already exists. Choose another name, or pass overwrite: "
                "true to replace it.");
  // Page 2 comes before the existing page-4 file in the list, yet it was not written either.
  EXPECT_FALSE(fs::exists(h.docs / "out" / "report-page-2.png"));

  // A missing folder is found after rendering; with no entries it is not looked at.
  h.runner->reply(Json::parse(R"({"pages": [{"page": 1, "file": "a"}]})"), {{"a", bytes_of("1")}});
  EXPECT_EQ(h.call("pdf_render_pages", Json{{"path", a}, {"output_dir", dir + "/no"}}).error(),
            "The folder \"" + dir +
                "/no\" does not exist. Create it first or choose another "
                "output_dir.");
  // Three runs: each of the calls above reached the editor, because these checks work on the pages
  // it returned.
  EXPECT_EQ(h.runner->runs.size(), 3u);
  // A "pages" value that is not an array counts as zero pages, so the missing folder is never
  // looked at and no error follows.
  h.runner->reply(Json{{"pages", "none"}});
  EXPECT_EQ(
      ExecHarness::text(h.call("pdf_render_pages", Json{{"path", a}, {"output_dir", dir + "/no"}})),
      "0 pages at 50 dpi.");

  // pdf_render_pages does not accept "current" as an on-screen document; it is refused as a
  // relative path.
  EXPECT_EQ(h.call("pdf_render_pages", Json{{"path", "current"}}).error(),
            "\"current\" is a relative path: use an absolute path.");
}

}  // namespace
}  // namespace ornel::mcp
