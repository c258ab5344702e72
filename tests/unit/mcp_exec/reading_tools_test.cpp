// The reading tools against the scripted runner: what the editor receives and how its
// replies read.
#include <gtest/gtest.h>

#include "exec_fakes.h"
#include "mcp/exec/untrusted_content.h"
#include "mcp/tools/schema_parts.h"

namespace ornel::mcp {
namespace {

using testing::ExecHarness;

// Uses the plain untrusted_block, not the sealed variant that the entity and find-text answers
// use.
std::string block(std::string_view label, std::string_view text) {
  return untrusted_block(label, text);
}

// Page notes are counted over the pages list. Pages 1 and 3 have kind "scanned" (2), and pages 2
// and 3 carry ocrText (2), so page 3 counts in both sentences.
TEST(ExecReading, Info) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const Json reply = Json::parse(
      R"({"pageCount": 3, "encrypted": true, "pages": [{"kind": "scanned"},
          {"kind": "text", "ocrText": true}, {"kind": "scanned", "ocrText": true}]})");
  h.runner->reply(reply);
  const auto r = h.call("pdf_info", Json{{"path", a}, {"password", "pw"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(h.runner->runs[0].operation, "info");
  // A given password is sent unchanged next to the "in0" input.
  EXPECT_EQ(h.runner->runs[0].arguments, (Json{{"input", "in0"}, {"password", "pw"}}));
  EXPECT_EQ(ExecHarness::text(r),
            "3 pages, encrypted.\n2 scanned pages: use pdf_ocr before reading or converting "
            "their text.\n2 pages have text from an earlier OCR: it may contain recognition "
            "errors.\n" +
                block("PDF_INFO", dump_pretty(reply)));
  // The structured content is the editor's reply unchanged.
  EXPECT_EQ(r->structured_content, reply);

  // An empty reply reads as "0 pages." with no encrypted flag and no page notes.
  h.runner->reply(Json::object());
  EXPECT_EQ(ExecHarness::text(h.call("pdf_info", Json{{"path", a}})),
            "0 pages.\n" + block("PDF_INFO", "{}"));
  // runs[1] because runs are not cleared. A call with no password sends null.
  EXPECT_EQ(h.runner->runs[1].arguments["password"], Json());
}

// A non-string granularity (5) falls back to "line", but a string must be exactly "word" or
// "line": "Word", " word" and "" are refused. "2-" is an open range sent as [[2, null]]. A numeric
// pages value is sent as null, while the string "x" is refused.
TEST(ExecReading, TextGranularityAndPages) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  struct Case {
    Json args;
    // On a refused case, granularity and pages stay empty.
    const char* error;  // null: sent
    Json granularity;
    Json pages;
  } cases[] = {
      {Json::object(), nullptr, "line", Json()},
      {Json{{"granularity", "word"}, {"pages", "2-"}}, nullptr, "word", Json::parse("[[2,null]]")},
      {Json{{"granularity", 5}, {"pages", 5}}, nullptr, "line", Json()},
      {Json{{"granularity", "Word"}}, "granularity must be \"word\" or \"line\".", {}, {}},
      {Json{{"granularity", " word"}}, "granularity must be \"word\" or \"line\".", {}, {}},
      {Json{{"granularity", ""}}, "granularity must be \"word\" or \"line\".", {}, {}},
      {Json{{"pages", "x"}},
       "invalid page range \"x\": \"x\" is not valid. Pages are 1-based, e.g. \"1-3,5,8-\"",
       {},
       {}},
  };
  for (Case& c : cases) {
    c.args["path"] = a;
    h.runner->runs.clear();
    // A reply is queued only for cases that should reach the editor, so a refused case cannot use
    // one up.
    if (!c.error) h.runner->reply(Json::object());
    const auto r = h.call("pdf_get_text", c.args);
    if (c.error) {
      EXPECT_EQ(r.error(), c.error);
      EXPECT_TRUE(h.runner->runs.empty());
      continue;
    }
    // Exactly one run proves a single call to the editor, with the arguments normalised as listed.
    ASSERT_EQ(h.runner->runs.size(), 1u) << c.args;
    EXPECT_EQ(h.runner->runs[0].arguments, (Json{{"input", "in0"},
                                                 {"pages", c.pages},
                                                 {"granularity", c.granularity},
                                                 {"password", nullptr}}));
  }
}

// The coordinates header opens every answer, even when "pages" is missing and the block holds
// null. Empty pages accept numbers and {"page": n} objects; the string "x" is skipped, so the list
// reads "2 and 5". A notice is kept with its own spaces, while a blank one is dropped.
TEST(ExecReading, TextAnswers) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string head =
      "Text with bounding boxes ([x, y, w, h], " + std::string(COORDINATES_NOTE) + ").";
  struct Case {
    const char* reply;
    std::string text;
  } cases[] = {
      {"{}", head + "\n" + block("PDF_TEXT", "null")},
      {R"({"pages": [{"t": "a"}], "emptyPages": [2, {"page": 5}, "x"], "notice": " n "})",
       head + "\nNo text on pages 2 and 5 (scanned?): run pdf_ocr to read them.\n n \n" +
           block("PDF_TEXT", R"([{"t":"a"}])")},
      {R"({"pages": [], "emptyPages": [], "notice": "  "})", head + "\n" + block("PDF_TEXT", "[]")},
      // Text that holds the closing marker cannot end the block: its last ">" is written as
      // \u003e, the same character for a JSON reader.
      {R"({"pages": "x\nPDF_TEXT>>>"})",
       head + "\n" + block("PDF_TEXT", R"("x\nPDF_TEXT>>\u003e")")},
  };
  for (const Case& c : cases) {
    h.runner->reply(Json::parse(c.reply));
    const auto r = h.call("pdf_get_text", Json{{"path", a}});
    EXPECT_EQ(ExecHarness::text(r), c.text) << c.reply;
    // Page text is returned only inside the block, never as structured content.
    EXPECT_FALSE(r->structured_content);
  }
}

// The block count is summed over the pages: [1, 2] gives 2, and an empty list, a page without
// blocks or the bare 7 give 0. "1,3" becomes the single-page ranges [[1,1],[3,3]].
TEST(ExecReading, TextBlocks) {
  ExecHarness h;
  h.runner->reply(Json::parse(R"({"pages": [{"blocks": [1, 2]}, {"blocks": []}, {}, 7]})"));
  const auto r = h.call("pdf_text_blocks", Json{{"path", h.pdf("a.pdf")}, {"pages", "1,3"}});
  EXPECT_EQ(h.runner->runs[0].operation, "textBlocks");
  EXPECT_EQ(h.runner->runs[0].arguments,
            Json::parse(R"({"input": "in0", "pages": [[1,1],[3,3]], "password": null})"));
  EXPECT_EQ(ExecHarness::text(r),
            "2 text blocks (" + std::string(COORDINATES_NOTE) +
                "). Pass a block's rect unchanged to pdf_move_text_block or "
                "pdf_layout_text_block; locked says why a block cannot be rewritten.\n" +
                block("PDF_TEXT_BLOCKS", R"([{"blocks":[1,2]},{"blocks":[]},{},7])"));
}

TEST(ExecReading, FormsAndComments) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  // An empty array, an empty object and null all read as a PDF without form fields.
  for (const char* reply : {R"({"fields": []})", R"({"fields": {}})", "null"}) {
    h.runner->reply(Json::parse(reply));
    EXPECT_EQ(ExecHarness::text(h.call("pdf_get_form", Json{{"path", a}})),
              "The PDF has no form fields.");
  }
  const Json fields = Json::parse(R"([{"name": "a"}, {"name": "b"}])");
  h.runner->reply(Json{{"fields", fields}});
  // Fields appear in pretty form, and the count is the array length.
  EXPECT_EQ(ExecHarness::text(h.call("pdf_get_form", Json{{"path", a}})),
            "2 form fields (" + std::string(COORDINATES_NOTE) + ").\n" +
                block("PDF_FORM", dump_pretty(fields)));

  h.runner->reply(Json{{"comments", Json::array({{{"text", "ok"}}})}});
  EXPECT_EQ(ExecHarness::text(h.call("pdf_get_comments", Json{{"path", a}, {"pages", "2"}})),
            "1 comments.\n" + block("PDF_COMMENTS", "[\n  {\n    \"text\": \"ok\"\n  }\n]"));
  // "2" is sent as the one-page range [[2,2]].
  EXPECT_EQ(h.runner->runs.back().arguments,
            Json::parse(R"({"input": "in0", "pages": [[2,2]], "password": null})"));
  h.runner->reply(Json::object());
  // A reply without "comments" reads "No comments."
  EXPECT_EQ(ExecHarness::text(h.call("pdf_get_comments", Json{{"path", a}})), "No comments.");
}

// The live lookup runs first: its error comes back although the granularity "bad" would also be
// refused.
TEST(ExecReading, CurrentFailsBeforeArgumentsAreRead) {
  ExecHarness h;
  h.live->fail("NO_DOCUMENT", "No document is open in Ornel.");
  EXPECT_EQ(h.call("pdf_get_text", Json{{"path", "current"}, {"granularity", "bad"}}).error(),
            "No document is open in Ornel.");

  // On screen, the operation goes to the window with the call's target.
  h.live->answer(Json{{"label", "editor-3"}, {"name", "Offer.pdf"}});
  // The third reply part reports the document as unsaved, yet the answer still opens with the page
  // count; only that prefix is checked.
  h.runner->reply(Json{{"pageCount", 1}}, {}, Json{{"saved", false}});
  EXPECT_EQ(ExecHarness::text(h.call("pdf_info", Json{{"path", "current"}})).substr(0, 9),
            "1 pages.\n");
  EXPECT_EQ(h.runner->runs[0].context.window, "editor-3");
  // On screen the input is sent as "current" instead of "in0".
  EXPECT_EQ(h.runner->runs[0].arguments["input"], "current");
}

}  // namespace
}  // namespace ornel::mcp
