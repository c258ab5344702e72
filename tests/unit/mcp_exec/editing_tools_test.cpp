// The page, annotation and form editing tools: argument checks in their order, the
// objects the editor receives, new files and changes in a window.
#include <gtest/gtest.h>

#include "exec_fakes.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;
using testing::bytes_of;
using testing::ExecHarness;

// Runs the tool; on the first failure its text, else "sent" and the runner has the call.
std::string outcome_of(ExecHarness& h, const char* tool, Json args) {
  // Runs are cleared first, so an empty run list after the call proves that a failed check stopped
  // the tool before the runner.
  h.runner->runs.clear();
  const auto r = h.call(tool, args);
  // Any success maps to "sent"; the cases compare either that word or the first error text.
  return r ? std::string("sent") : r.error();
}

// Checks run in a fixed order, and the first failure wins. The order is: list not empty (an object
// "{}" counts as empty), each entry an object, op present after trimming, op known and matched
// with case, degrees a nonzero integer multiple of 90, then pages, then to or images. 90.0, 0 and
// a value past the signed range are all refused. Degrees are checked before pages, so 45 with
// pages "x" reports degrees.
TEST(ExecEditing, PageOperationChecks) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string out = h.path("out.pdf");
  const std::string invalid_pages =
      "invalid page range \"x\": \"x\" is not valid. Pages are 1-based, e.g. \"1-3,5,8-\"";
  struct Case {
    const char* operations;
    std::string error;
  } cases[] = {
      {"[]", "\"operations\" must list at least one operation."},
      {"{}", "\"operations\" must list at least one operation."},
      {"[5]", "operations[0] must be an object."},
      {R"([{"op": "remove", "pages": "1"}, {"op": " "}])", "Missing argument \"op\"."},
      {R"([{"op": "Remove", "pages": "1"}])",
       "operations[0]: unknown op \"Remove\" (remove, rotate, move, insert_images)."},
      {R"([{"op": "rotate", "degrees": 90.0, "pages": "1"}])",
       "operations[0]: degrees must be a multiple of 90 (90, 180, 270 or negative)."},
      {R"([{"op": "rotate", "degrees": 0, "pages": "1"}])",
       "operations[0]: degrees must be a multiple of 90 (90, 180, 270 or negative)."},
      {R"([{"op": "rotate", "degrees": 45, "pages": "x"}])",
       "operations[0]: degrees must be a multiple of 90 (90, 180, 270 or negative)."},
      {R"([{"op": "rotate", "degrees": 18446744073709551570}])",
       "operations[0]: degrees must be a multiple of 90 (90, 180, 270 or negative)."},
      {R"([{"op": "rotate", "degrees": 90}])", "Missing argument \"pages\"."},
      {R"([{"op": "remove", "pages": "x"}])", invalid_pages},
      {R"([{"op": "move", "pages": "1"}])", "\"to\" must be a page number, 1-based."},
      {R"([{"op": "insert_images", "images": []}])",
       "operations[0]: \"images\" must list at least one image."},
      {R"([{"op": "insert_images", "images": ["/x.png", 3]}])",
       "operations[0]: image paths must be strings."},
      {R"([{"op": "insert_images", "images": ["rel.png"], "fit": "bad"}])",
       "\"rel.png\" is a relative path: use an absolute path."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        outcome_of(
            h, "pdf_edit_pages",
            Json{{"path", a}, {"operations", Json::parse(c.operations)}, {"output_path", out}}),
        c.error)
        << c.operations;
    // No failing case reaches the runner.
    EXPECT_TRUE(h.runner->runs.empty());
  }
  // The image file is made with the harness's pdf helper under a .png name; fit "Page" shows fit
  // values are matched with case.
  const std::string img = h.pdf("i.png");
  EXPECT_EQ(outcome_of(h, "pdf_edit_pages",
                       Json{{"path", a},
                            {"operations",
                             {{{"op", "insert_images"}, {"images", {img}}, {"fit", "Page"}}}},
                            {"output_path", out}}),
            "operations[0]: fit must be \"page\" or \"image\".");
}

// Operations are normalised before sending: degrees are reduced into 0–359 (-90 → 270, 540 → 180,
// 360 → 0). Page text becomes ranges, with an open end as null ("4-" → [[4,null]]). Keys an op
// does not use, like "extra" and "to" on remove, are dropped. A non-string fit becomes "page".
// Each image path gets its own token even when repeated, so there are three inputs in all.
TEST(ExecEditing, PageOperationsSentAndWritten) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string img = h.pdf("i.png");
  const std::string out = h.path("out.pdf");
  const Json operations = Json::parse(R"([
      {"op": "rotate", "degrees": -90, "pages": "1-2", "extra": 1},
      {"op": "rotate", "degrees": 540, "pages": "3"},
      {"op": "rotate", "degrees": 360, "pages": "4-"},
      {"op": "remove", "pages": "5", "to": 3},
      {"op": "move", "pages": "6", "to": 1},
      {"op": "insert_images", "images": [")" +
                                      img + R"(", ")" + img + R"("], "fit": 3, "at": 2}])");
  // The queued reply supplies the result object and the "pdf" output bytes that the tool writes to
  // output_path.
  h.runner->reply(Json{{"pageCount", 9}}, {{"pdf", bytes_of("%PDF-new")}});
  const auto r =
      h.call("pdf_edit_pages", Json{{"path", a}, {"operations", operations}, {"output_path", out}});
  ASSERT_TRUE(r) << r.error();
  const testing::RunRecord& run = h.runner->runs.at(0);
  EXPECT_EQ(run.operation, "editPages");
  EXPECT_EQ(run.arguments, Json::parse(R"({"input": "in0", "password": null, "operations": [
      {"op": "rotate", "degrees": 270, "pages": [[1,2]]},
      {"op": "rotate", "degrees": 180, "pages": [[3,3]]},
      {"op": "rotate", "degrees": 0, "pages": [[4,null]]},
      {"op": "remove", "pages": [[5,5]]},
      {"op": "move", "pages": [[6,6]], "to": 1},
      {"op": "insert_images", "images": ["in1", "in2"], "at": 2, "fit": "page"}]})"));
  EXPECT_EQ(run.context.inputs.size(), 3u);
  // The byte count is the length of the returned output ("%PDF-new" is 8 bytes), and the page
  // count sentence comes from pageCount in the result.
  EXPECT_EQ(ExecHarness::text(r), "Created " + out + " (8 bytes).\nThe new document has 9 pages.");
  EXPECT_EQ(r->structured_content, (Json{{"pageCount", 9}}));
  EXPECT_EQ(TempDir::read(out), "%PDF-new");
}

TEST(ExecEditing, ChangeNeedsAnOutputPathAndAFile) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const Json ops = Json::parse(R"([{"op": "remove", "pages": "1"}])");
  EXPECT_EQ(outcome_of(h, "pdf_edit_pages", Json{{"path", a}, {"operations", ops}}),
            "Missing argument \"output_path\".");
  // Naming the input as output_path is refused even with overwrite true.
  EXPECT_EQ(
      outcome_of(h, "pdf_edit_pages",
                 Json{{"path", a}, {"operations", ops}, {"output_path", a}, {"overwrite", true}}),
      "output_path \"" + a +
          "\" is one of the input files: the input is never overwritten. Choose a "
          "different output_path.");
  // A reply without a "pdf" output fails the call, and no file is written at output_path.
  h.runner->reply(Json{{"pageCount", 1}});
  EXPECT_EQ(outcome_of(h, "pdf_edit_pages",
                       Json{{"path", a}, {"operations", ops}, {"output_path", h.path("o.pdf")}}),
            "The editor finished without producing the pdf file. Try again or report the "
            "problem.");
  EXPECT_FALSE(fs::exists(h.docs / "o.pdf"));
}

TEST(ExecEditing, ChangeInAWindow) {
  ExecHarness h;
  const std::string a = h.pdf("Report.pdf");
  const Json ops = Json::parse(R"([{"op": "remove", "pages": "2"}])");
  const Json report = Json::parse(R"({"saved": true, "changes": [{"pages": [2]}],
                                      "revisions": {"2": 1}})");
  // The runner returns a pdf output, but in a window the change is saved to the working copy, so
  // those bytes are never written to a file.
  h.runner->reply(Json{{"pageCount", 4}}, {{"pdf", bytes_of("dropped")}}, report);
  const auto r =
      h.call("pdf_edit_pages",
             Json{{"path", a}, {"show", true}, {"operations", ops}, {"based_on", {{"2", 0}}}});
  ASSERT_TRUE(r) << r.error();
  const std::string copy = (h.docs / "Report (Ornel).pdf").string();
  EXPECT_EQ(h.runner->runs[0].context.copy_path, fs::path(copy));
  EXPECT_EQ(h.runner->runs[0].context.based_on, (Json{{"2", 0}}));
  // The window report lines come first, then the tool's own sentence from its result.
  EXPECT_EQ(ExecHarness::text(r),
            "Done in the Ornel window and saved to " + copy +
                ".\nChanged pages: 2. The user sees the change and can undo it.\nPage revisions: "
                "{\"2\":1}. Pass them as based_on in your next change to this document to learn "
                "which pages the user changed in the meantime.\nThe new document has 4 pages.");
  EXPECT_EQ(r->structured_content->at("document"), copy);
  EXPECT_EQ(r->structured_content->at("result"), (Json{{"pageCount", 4}}));
  // The original still holds the harness's default test bytes, so the window change did not touch
  // it.
  EXPECT_EQ(TempDir::read(a), "%PDF-1.7 test");

  // show combined with output_path is refused, because a window change is always saved to the
  // working copy.
  EXPECT_EQ(
      outcome_of(h, "pdf_edit_pages",
                 Json{{"path", a}, {"show", true}, {"operations", ops}, {"output_path", "/x"}}),
      "With show: true the change is made in the Ornel window and saved to the working copy "
      "itself: omit output_path, or drop show to write a new file.");
}

// Annotations are checked in list order, and the first bad index is reported. A highlight needs
// exactly one of text and rect, and a null text counts as absent. A stamp needs text or
// image_path. These cases show that a line with three point values fails while an ink shape with
// five passes. A null rect, or an unknown shape, gives the shared shape message. type is matched
// with case, and a missing type is reported as "".
TEST(ExecEditing, AnnotationChecks) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string shape_text =
      "rectangle and ellipse need \"rect\"; line and arrow need 2 \"points\"; ink needs 2 or more.";
  struct Case {
    const char* annotations;
    std::string error;  // empty: sent
  } cases[] = {
      {"[]", "\"annotations\" must list at least one annotation."},
      {"[1]", "annotations[0] must be an object."},
      {R"([{"page": 1, "type": "note"}, {"page": 1, "type": "text"}, {"type": "note"}])",
       "annotations[2]: \"page\" must be a page number, 1-based."},
      {R"([{"page": 1, "type": "highlight", "text": "a", "rect": {}}])",
       "annotations[0]: a highlight needs either \"text\" or \"rect\"."},
      {R"([{"page": 1, "type": "highlight", "text": null, "rect": {}}])", ""},
      {R"([{"page": 1, "type": "stamp"}])",
       "annotations[0]: a stamp needs either \"text\" or \"image_path\"."},
      {R"([{"page": 1, "type": "shape", "shape": "line", "points": [1, 2, 3]}])",
       "annotations[0]: " + shape_text},
      {R"([{"page": 1, "type": "shape", "shape": "ink", "points": [1, 2, 3, 4, 5]}])", ""},
      {R"([{"page": 1, "type": "shape", "shape": "ellipse", "rect": null}])",
       "annotations[0]: " + shape_text},
      {R"([{"page": 1, "type": "shape", "shape": "star", "rect": {}}])",
       "annotations[0]: " + shape_text},
      {R"([{"page": 1, "type": "Note"}])", "annotations[0]: unknown type \"Note\"."},
      {R"([{"page": 1}])", "annotations[0]: unknown type \"\"."},
  };
  for (const Case& c : cases) {
    // A reply is queued only for cases expected to reach the runner. o.pdf is removed each time so
    // that an earlier case's output does not make output_path already exist.
    if (c.error.empty()) h.runner->reply(Json{{"added", 1}}, {{"pdf", bytes_of("x")}});
    fs::remove(h.docs / "o.pdf");
    EXPECT_EQ(outcome_of(h, "pdf_annotate",
                         Json{{"path", a},
                              {"annotations", Json::parse(c.annotations)},
                              {"output_path", h.path("o.pdf")}}),
              c.error.empty() ? "sent" : c.error)
        << c.annotations;
  }
}

TEST(ExecEditing, AnnotationImagesAndFailures) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string img = h.pdf("stamp.png");
  const Json annotations = Json::array({
      {{"page", 1}, {"type", "stamp"}, {"image_path", img}, {"color", "#f00"}},
      {{"page", 2}, {"type", "note"}, {"image_path", img}, {"text", "n"}},
  });
  // The failed list mixes a full entry, an empty object and a bare number; the text shows how each
  // is reported.
  h.runner->reply(Json::parse(R"({"added": 1, "failed": [{"index": 0, "reason": "bad"}, {}, 7]})"),
                  {{"pdf", bytes_of("x")}});
  const auto r = h.call("pdf_annotate", Json{{"path", a},
                                             {"annotations", annotations},
                                             {"output_path", h.path("o.pdf")},
                                             {"password", "pw"}});
  ASSERT_TRUE(r) << r.error();
  // Each image_path becomes an "image" token, numbered in list order (in1, in2). The password is
  // passed through as given.
  EXPECT_EQ(h.runner->runs[0].arguments, Json::parse(R"({"input": "in0", "password": "pw",
      "annotations": [{"page": 1, "type": "stamp", "image": "in1", "color": "#f00"},
                      {"page": 2, "type": "note", "image": "in2", "text": "n"}]})"));
  // Index 0 is shown as "Annotation 1". Entries with no index or reason, or that are not objects,
  // are shown as 0 with "unknown reason".
  EXPECT_EQ(ExecHarness::text(r), "Created " + h.path("o.pdf") +
                                      " (1 bytes).\n1 annotations added.\nAnnotation 1 not "
                                      "added: bad\nAnnotation 0 not added: unknown reason\n"
                                      "Annotation 0 not added: unknown reason");
}

TEST(ExecEditing, Watermark) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const std::string img = h.pdf("w.png");
  // Exactly one of text and image_path is needed: neither and both give the same error.
  EXPECT_EQ(outcome_of(h, "pdf_watermark", Json{{"path", a}}),
            "Pass either \"text\" or \"image_path\".");
  EXPECT_EQ(outcome_of(h, "pdf_watermark", Json{{"path", a}, {"text", "x"}, {"image_path", img}}),
            "Pass either \"text\" or \"image_path\".");
  // The output problem is reported before the page ranges.
  EXPECT_EQ(outcome_of(h, "pdf_watermark",
                       Json{{"path", a}, {"text", "x"}, {"pages", "0"}, {"output_path", "rel"}}),
            "\"rel\" is a relative path: use an absolute path.");

  // Optional arguments are sent without further checks: integer opacity 1 becomes the float 1.0,
  // and position and font_size are copied as given even when odd. Rotation and color take their
  // defaults, and the page count in the text comes from "pages" in the reply.
  h.runner->reply(Json{{"pages", 3}}, {{"pdf", bytes_of("x")}});
  const auto r = h.call("pdf_watermark", Json{{"path", a},
                                              {"image_path", img},
                                              {"opacity", 1},
                                              {"position", "nowhere"},
                                              {"font_size", "big"},
                                              {"pages", "1-3"},
                                              {"output_path", h.path("o.pdf")}});
  ASSERT_TRUE(r) << r.error();
  const Json& sent = h.runner->runs[0].arguments;
  EXPECT_EQ(sent, Json::parse(R"({"input": "in0", "password": null, "text": null, "image": "in1",
      "pages": [[1,3]], "opacity": 1.0, "rotation": 45.0, "position": "nowhere",
      "fontSize": "big", "color": "#808080"})"));
  EXPECT_TRUE(sent["opacity"].is_number_float());
  EXPECT_EQ(ExecHarness::text(r).substr(ExecHarness::text(r).find('\n') + 1),
            "Watermark added to 3 pages.");

  // A string opacity "1" is replaced by the default 0.3. fontSize is null when not given, and the
  // text is sent as written.
  h.runner->reply(Json::object(), {{"pdf", bytes_of("x")}});
  ASSERT_TRUE(h.call(
      "pdf_watermark",
      Json{{"path", a}, {"text", "DRAFT"}, {"opacity", "1"}, {"output_path", h.path("o2.pdf")}}));
  EXPECT_EQ(h.runner->runs.back().arguments["opacity"], 0.3);
  EXPECT_EQ(h.runner->runs.back().arguments["fontSize"], Json());
  EXPECT_EQ(h.runner->runs.back().arguments["text"], "DRAFT");
}

TEST(ExecEditing, FillForm) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  const Json values{{"name", "Ada"}};
  // An empty values object is refused before anything is sent.
  EXPECT_EQ(outcome_of(h, "pdf_fill_form", Json{{"path", a}, {"values", Json::object()}}),
            "\"values\" must be an object { field name: value } with at least one field.");

  struct Case {
    const char* reply;
    bool file;
    std::string text;  // after the output line, or the failure
  } cases[] = {
      {R"({"filled": [], "notFound": ["x", 3]})", false,
       "No field was filled, so no file was written.\n0 fields filled.\nNo field with these "
       "names (see pdf_get_form): x, 3"},
      // Fields were filled but no file came back: the change would be lost.
      {R"({"filled": ["name"]})", false,
       "ERROR: The editor finished without producing the pdf file. Try again or report the "
       "problem."},
      {R"({"filled": ["name"], "failed": [{"f": 1}], "notFlattened": [2, {"page": 4}, 7],
          "flattened": true})",
       true,
       "1 fields filled.\nValues not set: {\"f\":1}\nPages 2, 4 and 7 could not be flattened "
       "and keep their fields."},
      {R"({"filled": ["name"], "flattened": true})", true,
       "1 fields filled.\nThe fields were flattened into the page content."},
  };
  // Each case starts with no o.pdf. Only cases with file true queue a "pdf" output, so whether the
  // file appears follows from that flag.
  for (const Case& c : cases) {
    fs::remove(h.docs / "o.pdf");
    OutputFiles outputs;
    if (c.file) outputs["pdf"] = bytes_of("%PDF");
    h.runner->reply(Json::parse(c.reply), outputs);
    const auto r = h.call(
        "pdf_fill_form",
        Json{
            {"path", a}, {"values", values}, {"flatten", "yes"}, {"output_path", h.path("o.pdf")}});
    // A non-boolean flatten such as "yes" is sent as false.
    EXPECT_EQ(
        h.runner->runs.back().arguments,
        (Json{{"input", "in0"}, {"values", values}, {"flatten", false}, {"password", nullptr}}));
    // When a file is written, the Created line with its byte count ("%PDF" is 4) comes before the
    // case's text.
    const std::string expected =
        c.file ? "Created " + h.path("o.pdf") + " (4 bytes).\n" + c.text : c.text;
    EXPECT_EQ(ExecHarness::text(r), expected) << c.reply;
    EXPECT_EQ(fs::exists(h.docs / "o.pdf"), c.file) << c.reply;
    if (r) {
      // On success the structured content is the editor's reply unchanged.
      EXPECT_EQ(r->structured_content, Json::parse(c.reply));
    }
  }
}

TEST(ExecEditing, FillFormInAWindowDropsTheFile) {
  ExecHarness h;
  h.live->answer(Json{{"label", "editor-1"}, {"name", "Form.pdf"}});
  // The queued pdf output is dropped in the window case. saved false gives the "nothing to save"
  // line, named by the current document.
  h.runner->reply(Json{{"filled", {"a"}}}, {{"pdf", bytes_of("x")}}, Json{{"saved", false}});
  const auto r = h.call("pdf_fill_form", Json{{"path", "current"}, {"values", {{"a", 1}}}});
  EXPECT_EQ(ExecHarness::text(r),
            "Done in the Ornel window on Form.pdf (nothing to save).\n1 fields filled.");
  EXPECT_EQ(r->structured_content->at("document"), "Form.pdf");
}

TEST(ExecEditing, ReplyComment) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  // index must be a whole number of at least zero: -1, 1.5 and the string "0" are refused. This
  // happens before the relative output_path is checked.
  for (const char* index : {"-1", "1.5", "\"0\""}) {
    EXPECT_EQ(outcome_of(h, "pdf_reply_comment",
                         Json{{"path", a}, {"index", Json::parse(index)}, {"output_path", "rel"}}),
              "\"index\" must be the index of a comment, from pdf_get_comments.")
        << index;
  }
  const std::string out = h.path("o.pdf");
  EXPECT_EQ(
      outcome_of(h, "pdf_reply_comment", Json{{"path", a}, {"index", 0}, {"output_path", out}}),
      "\"page\" must be a page number, 1-based.");
  // text is checked after trimming, but it is sent untrimmed, as the next call shows with " ok ".
  EXPECT_EQ(
      outcome_of(h, "pdf_reply_comment",
                 Json{{"path", a}, {"index", 0}, {"page", 2}, {"text", " "}, {"output_path", out}}),
      "Missing argument \"text\".");

  h.runner->reply(Json::object(), {{"pdf", bytes_of("x")}});
  const auto r =
      h.call("pdf_reply_comment",
             Json{{"path", a}, {"index", 0}, {"page", 2}, {"text", " ok "}, {"output_path", out}});
  // author is filled with a fixed default, and the password is null when not given.
  EXPECT_EQ(h.runner->runs.back().arguments, (Json{{"input", "in0"},
                                                   {"page", 2},
                                                   {"index", 0},
                                                   {"text", " ok "},
                                                   {"author", "Ornel MCP"},
                                                   {"password", nullptr}}));
  EXPECT_EQ(ExecHarness::text(r), "Created " + out + " (1 bytes).\nReply added on page 0.");
}

}  // namespace
}  // namespace ornel::mcp
