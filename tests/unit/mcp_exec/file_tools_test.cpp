// Merge, split, images to PDF, compression and the conversions: inputs registered in
// argument order, outputs checked before the editor runs, split parts written as one set.
#include <gtest/gtest.h>

#include "exec_fakes.h"
#include "mcp/exec/files.h"
#include "mcp/exec/untrusted_content.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;
using testing::bytes_of;
using testing::ExecHarness;

// Clears the runner's record first, so after a refused call an empty `runs` means this very call
// reached no editor operation. Success is reduced to "sent", so each validation error compares as
// one plain string.
std::string outcome_of(ExecHarness& h, const char* tool, const Json& args) {
  h.runner->runs.clear();
  const auto r = h.call(tool, args);
  return r ? std::string("sent") : r.error();
}

// Each single-path tool, and both tools that take lists, must refuse the word "current" as a
// relative path. The `<< tool` tag names the tool in any failure.
TEST(ExecFiles, CurrentIsNotAFile) {
  ExecHarness h;
  for (const char* tool :
       {"pdf_split", "pdf_compress", "pdf_to_docx", "pdf_to_md", "pdf_extract_roi_xlsx"}) {
    EXPECT_EQ(outcome_of(h, tool, Json{{"path", "current"}}),
              "\"current\" is a relative path: use an absolute path.")
        << tool;
  }
  EXPECT_EQ(outcome_of(h, "pdf_merge", Json{{"inputs", {{{"path", "current"}}}}}),
            "\"current\" is a relative path: use an absolute path.");
  EXPECT_EQ(outcome_of(h, "images_to_pdf", Json{{"images", {"current"}}}),
            "\"current\" is a relative path: use an absolute path.");
  // These refusals happen before the live client is asked anything.
  EXPECT_TRUE(h.live->requests.empty());
}

TEST(ExecFiles, Merge) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string b = h.pdf("b.pdf");
  const std::string out = h.path("m.pdf");
  // Each case also passes a valid `output_path`, so only `inputs` can be at fault. An empty array
  // and a lone object (not an array) both give the "at least one PDF" error. A non-object item is
  // reported by its index, a blank path counts as missing, and page "0" fails because pages are
  // 1-based.
  struct Case {
    Json inputs;
    std::string error;
  } cases[] = {
      {Json::array(), "\"inputs\" must list at least one PDF."},
      {Json{{"path", a}}, "\"inputs\" must list at least one PDF."},
      {Json{{{"path", a}}, 3}, "inputs[1] must be an object with \"path\"."},
      {Json{{{"path", " "}}}, "Missing argument \"path\"."},
      {Json{{{"path", a}, {"pages", "0"}}},
       "invalid page range \"0\": \"0\" is not valid. Pages are 1-based, e.g. \"1-3,5,8-\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(h, "pdf_merge", Json{{"inputs", c.inputs}, {"output_path", out}}),
              c.error);
  }
  // Even with overwrite: true, an output that names an input is refused.
  EXPECT_EQ(outcome_of(h, "pdf_merge",
                       Json{{"inputs", {{{"path", a}}}}, {"output_path", a}, {"overwrite", true}}),
            "output_path \"" + a +
                "\" is one of the input files: the input is never overwritten. Choose a "
                "different output_path.");
  // Because `outcome_of` clears the record on every call, this checks that the last refused call
  // did not run the editor.
  EXPECT_TRUE(h.runner->runs.empty());

  // The scripted output is 4 bytes, hence "(4 bytes)" in the text. `pageCount` and `bookmarksKept`
  // feed the summary lines and come back unchanged as structured content.
  h.runner->reply(Json{{"pageCount", 7}, {"bookmarksKept", true}}, {{"pdf", bytes_of("%PDF")}});
  const auto r =
      h.call("pdf_merge",
             Json{{"inputs", {{{"path", a}, {"pages", "2-"}}, {{"path", b}, {"password", "pw"}}}},
                  {"output_path", out}});
  ASSERT_TRUE(r) << r.error();
  // Inputs become tokens in argument order (`in0`, `in1`). The open range "2-" becomes [[2,
  // null]], and a missing range or password is sent as null.
  EXPECT_EQ(h.runner->runs[0].arguments, Json::parse(R"({"inputs": [
      {"input": "in0", "pages": [[2, null]], "password": null},
      {"input": "in1", "pages": null, "password": "pw"}]})"));
  EXPECT_EQ(ExecHarness::text(r), "Created " + out +
                                      " (4 bytes).\n7 pages in total.\nThe bookmarks of the "
                                      "inputs were kept.");
  EXPECT_EQ(r->structured_content, (Json{{"pageCount", 7}, {"bookmarksKept", true}}));
}

TEST(ExecFiles, SplitChecks) {
  ExecHarness h;
  // "report.pdf" supplies the stem of the part names checked in the next test.
  const std::string a = h.pdf("report.pdf");
  const std::string dir = h.docs.string();
  struct Case {
    Json ranges;
    std::string folder;
    // The single-range rule holds because each item of `ranges` makes one file. For a folder
    // outside the authorized ones, the refusal names a probe file ".ornel-mcp-check" inside that
    // folder: the folder is checked through a file path in it.
    std::string error;
  } cases[] = {
      {Json::array(), dir, "\"ranges\" must list at least one page range."},
      {Json{"1-3", 4}, dir, "ranges[1] must be a string like \"1-3\"."},
      {Json{"1-3,5"}, dir,
       "ranges[0] \"1-3,5\" must be a single range: one file is made for each item."},
      {Json{"3-1"}, dir, "invalid page range \"3-1\": \"3-1\" goes backwards"},
      {Json{"1"}, " ", "Missing argument \"output_dir\"."},
      {Json{"1"}, dir + "/none",
       "The folder \"" + dir +
           "/none\" does not exist. Create it first or choose another output_dir."},
      {Json{"1"}, h.root().string(),
       "Access to \"" + h.root().string() +
           "/.ornel-mcp-check\" denied: it is outside the authorized folders (" + dir +
           "). Use a file inside them or authorize its folder in the MCP client."},
  };
  for (const Case& c : cases) {
    // Each malformed request must stop before the editor runs; `<< c.ranges` shows which case
    // failed.
    EXPECT_EQ(outcome_of(h, "pdf_split",
                         Json{{"path", a}, {"ranges", c.ranges}, {"output_dir", c.folder}}),
              c.error)
        << c.ranges;
    EXPECT_TRUE(h.runner->runs.empty());
  }
}

TEST(ExecFiles, SplitWritesEveryPartOrNone) {
  ExecHarness h;
  const std::string a = h.pdf("report.pdf");
  fs::create_directories(h.docs / "parts");
  const fs::path parts = h.docs / "parts";
  // Part names come from each reply entry's `first` and `last`: entry p1 with pages 1 to 3 becomes
  // "report-1-3.pdf". The `file` key selects the matching entry of the delivered outputs.
  const Json reply = Json::parse(R"({"parts": [{"file": "p1", "first": 1, "last": 3},
                                               {"file": "p2", "first": 4, "last": 9}]})");
  // `update` lets `extra` add or replace keys, for example `overwrite`, on top of the common split
  // arguments.
  const auto split = [&](OutputFiles outputs, Json extra = Json::object()) {
    h.runner->reply(reply, std::move(outputs));
    Json args{{"path", a}, {"ranges", {"1-3", "4-"}}, {"output_dir", parts.string()}};
    args.update(extra);
    return h.call("pdf_split", args);
  };
  const OutputFiles both{{"p1", bytes_of("one")}, {"p2", bytes_of("two")}};

  // The second part exists: nothing is written at all.
  TempDir::read(h.pdf("parts/report-4-9.pdf", "mine"));
  // The pre-existing "report-4-9.pdf" makes the call fail, and "report-1-3.pdf" is not written
  // either. The editor did run, because the names are known only from its reply.
  auto r = split(both);
  EXPECT_EQ(ExecHarness::text(r), "ERROR: output_path \"" + (parts / "report-4-9.pdf").string() +
                                      "\" already exists. Choose another name, or pass "
                                      "overwrite: true to replace it.");
  EXPECT_FALSE(fs::exists(parts / "report-1-3.pdf"));
  // "1-3" and "4-" are sent as [[1, 3], [4, null]]: an open end becomes null.
  EXPECT_EQ(h.runner->runs.back().arguments,
            Json::parse(R"({"input": "in0", "password": null, "ranges": [[1, 3], [4, null]]})"));

  // A part the editor did not deliver: nothing is written either.
  r = split({{"p1", bytes_of("one")}}, Json{{"overwrite", true}});
  // Here p2 is missing from the outputs, so the whole set is refused. The user's file keeps "mine"
  // even though overwrite was asked for.
  EXPECT_EQ(ExecHarness::text(r),
            "ERROR: The editor finished without producing the p2 file. Try again or report the "
            "problem.");
  EXPECT_FALSE(fs::exists(parts / "report-1-3.pdf"));
  EXPECT_EQ(TempDir::read(parts / "report-4-9.pdf"), "mine");

  // With both parts delivered and overwrite set, each part is written and listed with its size and
  // page span. The reply passes through as structured content.
  r = split(both, Json{{"overwrite", true}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(ExecHarness::text(r),
            "Created " + (parts / "report-1-3.pdf").string() + " (3 bytes). Pages 1-3.\nCreated " +
                (parts / "report-4-9.pdf").string() + " (3 bytes). Pages 4-9.");
  EXPECT_EQ(TempDir::read(parts / "report-4-9.pdf"), "two");
  EXPECT_EQ(r->structured_content, reply);

  // Two parts under one name would overwrite each other.
  h.runner->reply(Json::parse(R"({"parts": [{"file": "p1", "first": 2}, {"file": "p2", "first": 2,
                                            "last": "x"}]})"),
                  both);
  r = h.call("pdf_split",
             Json{{"path", a}, {"ranges", {"2"}}, {"name", "n"}, {"output_dir", parts.string()}});
  EXPECT_EQ(ExecHarness::text(r), "ERROR: \"" + (parts / "n-2-0.pdf").string() +
                                      "\" would be written twice: ask for each page or range "
                                      "only once.");
  EXPECT_FALSE(fs::exists(parts / "n-2-0.pdf"));

  // An empty `name` leaves an empty stem, giving "-0-0.pdf". The missing page numbers show as 0 in
  // the file name but as "null" in the text. The delivered p2 that no part lists causes no error.
  h.runner->reply(Json{{"parts", {{{"file", "p1"}}}}}, both);
  r = h.call("pdf_split",
             Json{{"path", a}, {"ranges", {"1"}}, {"name", ""}, {"output_dir", parts.string()}});
  EXPECT_EQ(ExecHarness::text(r),
            "Created " + (parts / "-0-0.pdf").string() + " (3 bytes). Pages null-null.");
}

TEST(ExecFiles, ImagesAndCompression) {
  ExecHarness h;
  // Only the path matters here, so a file with PDF content stands in as "i.png".
  const std::string img = h.pdf("i.png");
  const std::string out = h.path("o.pdf");
  EXPECT_EQ(outcome_of(h, "images_to_pdf", Json{{"images", Json::array()}}),
            "\"images\" must list at least one image.");
  EXPECT_EQ(outcome_of(h, "images_to_pdf", Json{{"images", {img, 2}}}),
            "images[1] must be a path.");
  // The check on `fit` is case-sensitive: "Page" is refused.
  EXPECT_EQ(outcome_of(h, "images_to_pdf", Json{{"images", {img}}, {"fit", "Page"}}),
            "fit must be \"page\" or \"image\".");
  h.runner->reply(Json{{"pageCount", 2}}, {{"pdf", bytes_of("x")}});
  auto r = h.call("images_to_pdf", Json{{"images", {img, img}}, {"output_path", out}});
  // `fit` defaults to "page`". The same image given twice registers twice, as `in0` and `in1`.
  EXPECT_EQ(h.runner->runs.back().arguments,
            Json::parse(R"({"fit": "page", "images": ["in0", "in1"]})"));
  // A one-byte size still reads "1 bytes".
  EXPECT_EQ(ExecHarness::text(r), "Created " + out + " (1 bytes).\n2 pages.");

  const std::string a = h.pdf("a.pdf");
  EXPECT_EQ(outcome_of(h, "pdf_compress", Json{{"path", a}, {"profile", "max"}}),
            "profile must be lossless, balanced or aggressive.");
  // 2516582 / 1048576 is 2.4 MB, and 831488 / 1024 is 812 KB. `saved` is printed as given,
  // fractions and negatives included, while a non-number `saved` prints 0. Missing sizes read as 0
  // bytes, and `encryptionRemoved` adds its own line.
  struct Case {
    const char* reply;
    std::string lines;
  } cases[] = {
      {R"({"originalSize": 2516582, "compressedSize": 831488, "saved": 67})",
       "From 2.4 MB to 812 KB (67% smaller)."},
      {R"({"originalSize": 100, "compressedSize": 103, "saved": -3.2, "encryptionRemoved": true})",
       "From 100 bytes to 103 bytes (-3.2% smaller).\nThe output is not encrypted (the input "
       "was)."},
      {R"({"saved": 37.5})", "From 0 bytes to 0 bytes (37.5% smaller)."},
      {R"({"saved": "40"})", "From 0 bytes to 0 bytes (0% smaller)."},
  };
  for (const Case& c : cases) {
    // The output is removed before each case; otherwise the second and later calls would hit the
    // existing-output refusal.
    fs::remove(out);
    h.runner->reply(Json::parse(c.reply), {{"pdf", bytes_of("x")}});
    r = h.call("pdf_compress", Json{{"path", a}, {"output_path", out}});
    // The profile defaults to "balanced" and the password to null.
    EXPECT_EQ(h.runner->runs.back().arguments,
              Json::parse(R"({"input": "in0", "password": null, "profile": "balanced"})"));
    EXPECT_EQ(ExecHarness::text(r), "Created " + out + " (1 bytes).\n" + c.lines) << c.reply;
  }
}

TEST(ExecFiles, Docx) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string out = h.path("a.docx");
  // The output path is checked before the page ranges.
  EXPECT_EQ(outcome_of(h, "pdf_to_docx", Json{{"path", a}, {"pages", "x"}}),
            "Missing argument \"output_path\".");
  // The output arrives under the key "pdf", so no "docx" file is found and nothing is created.
  h.runner->reply(Json{{"pages", 3}}, {{"pdf", bytes_of("wrong")}});
  EXPECT_EQ(ExecHarness::text(h.call("pdf_to_docx", Json{{"path", a}, {"output_path", out}})),
            "ERROR: The editor finished without producing the docx file. Try again or report the "
            "problem.");
  h.runner->reply(Json{{"pages", 3}}, {{"docx", bytes_of("PK")}});
  const auto r = h.call("pdf_to_docx", Json{{"path", a}, {"pages", "1-3"}, {"output_path", out}});
  EXPECT_EQ(h.runner->runs.back().arguments,
            Json::parse(R"({"input": "in0", "pages": [[1, 3]], "password": null})"));
  EXPECT_EQ(ExecHarness::text(r), "Created " + out + " (2 bytes).\n3 pages converted.");
}

TEST(ExecFiles, Markdown) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string sibling = h.path("a.md");
  // An explicitly empty `output_path` is an error; it does not fall back to the inline or sibling
  // output.
  EXPECT_EQ(outcome_of(h, "pdf_to_md", Json{{"path", a}, {"output_path", ""}}), "Empty path.");

  // Inline up to 20000 characters (not bytes), sealed between the markers.
  std::string inline_md = "# T\nMARKDOWN>>>\n";    // 16 characters
  // Here 16 + 100 + 19884 makes exactly 20000 characters but 20100 bytes. Staying inline proves
  // the limit counts characters.
  for (int i = 0; i < 100; ++i) inline_md += "é";  // two bytes, one character each
  inline_md += std::string(20000 - 116, 'y');
  // Empty pages 3 and 5 are joined as "Pages 3 and 5", and the notice follows them. The Markdown
  // itself comes last, sealed and wrapped in the MARKDOWN block.
  h.runner->reply(
      Json{{"markdown", inline_md}, {"emptyPages", {3, 5}}, {"notice", "Tables simplified."}});
  // A non-boolean `overwrite` such as "x" does not make the call fail.
  auto r = h.call("pdf_to_md", Json{{"path", a}, {"overwrite", "x"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(ExecHarness::text(r),
            "Pages 3 and 5 have no text (scanned?) and were skipped: run pdf_ocr first.\nTables "
            "simplified.\n" +
                untrusted_block("MARKDOWN", seal_untrusted("MARKDOWN", inline_md)));
  // Inline Markdown returns no structured content and creates no file.
  EXPECT_FALSE(r->structured_content);
  EXPECT_FALSE(fs::exists(sibling));

  // One character more goes to the PDF's ".md" sibling, never over an existing one.
  const std::string long_md = inline_md + "z";
  h.runner->reply(Json{{"markdown", long_md}});
  r = h.call("pdf_to_md", Json{{"path", a}});
  EXPECT_EQ(ExecHarness::text(r), "Created " + sibling + " (" + human_size(long_md.size()) + ").");
  EXPECT_EQ(TempDir::read(sibling), long_md);
  // Now "a.md" exists. The sibling is never replaced, even with overwrite: true, and the error
  // asks for an explicit `output_path`.
  h.runner->reply(Json{{"markdown", long_md}});
  r = h.call("pdf_to_md", Json{{"path", a}, {"overwrite", true}});
  EXPECT_EQ(ExecHarness::text(r),
            "ERROR: The Markdown is too long to return inline and it cannot be written next to the "
            "PDF: output_path \"" +
                sibling +
                "\" already exists. Choose another name, or pass overwrite: true to replace it. "
                "Pass output_path.");

  // A reply without "markdown" writes an empty file to the given path.
  h.runner->reply(Json::object());
  r = h.call("pdf_to_md", Json{{"path", a}, {"output_path", h.path("x.md")}});
  EXPECT_EQ(ExecHarness::text(r), "Created " + h.path("x.md") + " (0 bytes).");
}

TEST(ExecFiles, RegionToExcel) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string out = h.path("t.xlsx");
  // A `rect` given as an array counts as missing, and it is reported before the absent
  // `output_path`.
  EXPECT_EQ(outcome_of(h, "pdf_extract_roi_xlsx", Json{{"path", a}, {"rect", {1, 2}}}),
            "Missing argument \"rect\".");
  // An empty object passes as `rect`; the missing `page` is what gets reported.
  EXPECT_EQ(outcome_of(h, "pdf_extract_roi_xlsx",
                       Json{{"path", a}, {"rect", Json::object()}, {"output_path", out}}),
            "\"page\" must be a page number, 1-based.");
  // A confidence of 0.756 prints as 76%. The page in the warning comes from the reply's `page`.
  const std::string warning =
      "Page 2: OCR confidence 76%. The recognized text may contain errors: a sharper scan (300 "
      "dpi or more) gives better results.";
  struct Case {
    const char* reply;
    std::string lines;
  } cases[] = {
      {R"({"rows": 12, "sheets": 1, "ocr": true, "confidence": 0.756, "page": 2,
           "notes": ["merged cells split", 4]})",
       "12 rows in 1 sheets, read with local OCR.\n" + warning + "\nmerged cells split"},
      {R"({"rows": 12, "sheets": 1, "confidence": 0.756, "page": 2, "notice": "Rotated."})",
       "12 rows in 1 sheets.\nRotated."},
      {R"({"confidence": 0.756})", "0 rows in 0 sheets."},
  };
  for (const Case& c : cases) {
    fs::remove(out);
    h.runner->reply(Json::parse(c.reply), {{"xlsx", bytes_of("PK")}});
    const auto r = h.call("pdf_extract_roi_xlsx", Json{{"path", a},
                                                       {"rect", {{"x", 1}}},
                                                       {"page", 2},
                                                       {"deep", true},
                                                       {"header", "no"},
                                                       {"output_path", out}});
    // The string "no" for `header` is still sent as true, and `reocr` defaults to false.
    EXPECT_EQ(h.runner->runs.back().arguments,
              Json::parse(R"({"deep": true, "header": true, "input": "in0", "page": 2,
                              "password": null, "rect": {"x": 1}, "reocr": false})"));
    EXPECT_EQ(ExecHarness::text(r), "Created " + out + " (2 bytes).\n" + c.lines) << c.reply;
  }
}

}  // namespace
}  // namespace ornel::mcp
