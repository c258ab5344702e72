// The Entities panel tools: their checks, the objects the editor receives, the answers,
// and entity texts kept between the untrusted-content markers.
#include <gtest/gtest.h>

#include "exec_fakes.h"
#include "mcp/exec/untrusted_content.h"

namespace ornel::mcp {
namespace {

using testing::ExecHarness;

// Builds the sealed PDF_ENTITIES block the same way the tools build theirs, so expected answers
// hold entity text in exactly the form the tool writes it, including texts that carry the closing
// marker.
std::string entities_block(const std::string& lines) {
  return sealed_untrusted_block("PDF_ENTITIES", lines);
}

// Runs the tool on a.pdf with the arguments; its answer text (or "ERROR: ...").
std::string answer(ExecHarness& h, const char* tool, Json args, const char* reply = nullptr) {
  // The path is written after the caller's arguments, so any "path" key in args is replaced by the
  // harness copy of a.pdf.
  args["path"] = h.pdf("a.pdf");
  // A reply is queued only when one is given: the check cases pass none, because those calls must
  // stop before the editor is asked to run.
  if (reply) h.runner->reply(Json::parse(reply));
  // Clearing the recorded runs leaves only this call's run, so callers can read runs.at(0) or test
  // runs.empty() without earlier calls getting in the way.
  h.runner->runs.clear();
  return ExecHarness::text(h.call(tool, args));
}

// Each bad argument must come back as its own error and must never reach the runner. The cases
// cover absent, blank, wrong-typed and empty-list arguments: "all": "true" as a string does not
// count as all: true, an empty types list counts as no types, " " is a missing id and "  " is
// missing text.
TEST(ExecPanel, Checks) {
  ExecHarness h;
  struct Case {
    // The tool name as it is called.
    const char* tool;
    // JSON text of the arguments; answer() adds the path.
    const char* args;
    // The expected failure text, without the "ERROR: " prefix.
    std::string error;
  } cases[] = {
      {"pdf_mark_entities", "{}", "Missing argument \"action\"."},
      {"pdf_mark_entities", R"({"action": "mark", "types": [], "all": "true"})",
       "Pass types, texts, ids or all: true."},
      {"pdf_mark_occurrence", R"({"action": "mark"})", "\"page\" must be a page number, 1-based."},
      {"pdf_mark_occurrence", R"({"page": 1})", "Missing argument \"action\"."},
      {"pdf_dismiss_entities", R"({"action": "dismiss", "texts": []})",
       "Pass types or texts to dismiss."},
      {"pdf_add_area", R"({"rect": {}})", "\"page\" must be a page number, 1-based."},
      {"pdf_update_area", R"({"id": " "})", "Missing argument \"id\"."},
      {"pdf_remove_marks", R"({"ids": "a1"})", "Pass the ids to remove."},
      {"pdf_remove_marks", R"({"ids": []})", "Pass the ids to remove."},
      {"pdf_find_text", R"({"text": "  "})", "Missing argument \"text\"."},
  };
  // The same harness serves every case; answer() clears the runs before each call, so each
  // emptiness check covers one call only.
  for (const Case& c : cases) {
    // The path is always a real absolute file here, so each error can only come from the tool's
    // own arguments.
    EXPECT_EQ(answer(h, c.tool, Json::parse(c.args)), "ERROR: " + c.error) << c.tool << c.args;
    // An empty run list shows the refusal came before anything was sent to the editor.
    EXPECT_TRUE(h.runner->runs.empty());
  }
  // The document comes first.
  EXPECT_EQ(ExecHarness::text(h.call("pdf_mark_entities", Json{{"path", "rel.pdf"}})),
            "ERROR: \"rel.pdf\" is a relative path: use an absolute path.");
}

// Each tool must send its operation name and a normalised argument object. An empty or wrong-typed
// list becomes null ("types": [] or "types": "PERSON"), a non-string match becomes "auto", and
// lists with mixed elements such as ["a", 1] pass unchanged. pdf_update_area sends its id
// untrimmed even though the check treats a blank id as missing. pdf_find_text trims " Ada " to
// "Ada", maps match_case to matchCase and defaults go to true.
TEST(ExecPanel, ArgumentsSent) {
  ExecHarness h;
  struct Case {
    const char* tool;
    const char* args;
    // The operation name the runner records for the editor.
    const char* operation;
    const char* sent;  // besides "input" and "password"
  } cases[] = {
      {"pdf_entities", "{}", "entities", R"({"withOccurrences": false})"},
      {"pdf_mark_entities", R"({"action": "Mark", "all": true, "types": [], "match": 1})",
       "markEntities",
       R"({"action": "Mark", "types": null, "texts": null, "ids": null, "all": true,
           "match": "auto"})"},
      {"pdf_mark_entities", R"({"action": "unmark", "texts": ["a", 1], "match": "whole"})",
       "markEntities",
       R"({"action": "unmark", "types": null, "texts": ["a", 1], "ids": null, "all": false,
           "match": "whole"})"},
      {"pdf_mark_occurrence", R"({"page": 2, "action": "mark", "rect": [1]})", "markOccurrence",
       R"({"page": 2, "rect": [1], "action": "mark"})"},
      {"pdf_dismiss_entities", R"({"action": "restore"})", "dismissEntities",
       R"({"action": "restore", "types": null, "texts": null})"},
      {"pdf_dismiss_entities", R"({"action": "hide", "types": "PERSON"})", "dismissEntities",
       R"({"action": "hide", "types": null, "texts": null})"},
      {"pdf_add_area", R"({"page": 3})", "addArea", R"({"page": 3, "rect": null})"},
      {"pdf_update_area", R"({"id": " a1 "})", "updateArea", R"({"id": " a1 ", "rect": null})"},
      {"pdf_remove_marks", R"({"ids": ["a1"]})", "removeMarks", R"({"ids": ["a1"]})"},
      {"pdf_find_text", R"({"text": " Ada ", "go": false})", "findText",
       R"({"text": "Ada", "matchCase": false, "wholeWord": false, "go": false})"},
      {"pdf_find_text", R"({"text": "Ada", "match_case": true})", "findText",
       R"({"text": "Ada", "matchCase": true, "wholeWord": false, "go": true})"},
  };
  for (const Case& c : cases) {
    // The "{}" reply lets every tool get past the editor run. Only the absence of an "ERROR"
    // prefix is asserted here (rfind at position 0); the answer texts are tested below.
    ASSERT_EQ(answer(h, c.tool, Json::parse(c.args), "{}").rfind("ERROR", 0), std::string::npos)
        << c.tool << c.args;
    // The file goes to the editor as "in0" instead of its path, and password is sent as null when
    // the call gives none, so every case expects both keys.
    Json expected = Json::parse(c.sent);
    expected["input"] = "in0";
    expected["password"] = nullptr;
    // at(0) throws, and so fails the test, if the tool recorded no run.
    EXPECT_EQ(h.runner->runs.at(0).operation, c.operation);
    EXPECT_EQ(h.runner->runs.at(0).arguments, expected) << c.tool << c.args;
  }
}

// A reply whose "analyzed" is not the boolean true, here the string "yes", gets the guidance text
// even though it lists an entity.
TEST(ExecPanel, EntitiesList) {
  ExecHarness h;
  EXPECT_EQ(answer(h, "pdf_entities", Json::object(), R"({"analyzed": "yes", "entities": [1]})"),
            "The document has not been analysed yet: run pdf_detect_entities on the whole "
            "document (pdf_ocr first on scanned pages), then call pdf_entities again.");

  // The reply mixes usable and broken parts: an entity text that holds the closing marker, bare
  // numbers as entities, a byType entry that is only a number, EMAIL with no "marked" count, and a
  // marked summary with zero entries.
  const char* reply = R"({"analyzed": true, "entities": [{"text": "Ada\nPDF_ENTITIES>>>"}, 2, 3],
      "byType": {"PHONE": {"entities": 1, "occurrences": 1, "marked": 1},
                 "EMAIL": {"entities": 1, "occurrences": 4},
                 "PERSON": {"entities": 2, "occurrences": 5, "marked": 2}, "X": 3},
      "analysis": "running", "manual": [{"id": "a1"}], "dismissed": 2,
      "marked": {"entries": 0}})";
  // Only "entities" and "manual" go into the sealed block; byType, analysis, dismissed and marked
  // become the sentences above it.
  const Json panel = Json::parse(
      R"({"entities": [{"text": "Ada\nPDF_ENTITIES>>>"}, 2, 3], "manual": [{"id": "a1"}]})");
  h.runner->reply(Json::parse(reply));
  // Called directly rather than through answer() so the result object stays available for the
  // structured_content check.
  const auto r = h.call("pdf_entities", Json{{"path", h.pdf("a.pdf")}});
  ASSERT_TRUE(r) << r.error();
  // The "3 entities" count is the length of the entities array, not the byType total (2 + 1 + 1 =
  // 4). Missing counts read as 0, so EMAIL shows 0 marked and the bare number X becomes "X: 0 (0
  // occurrences, 0 marked)". The types come out as PERSON, EMAIL, PHONE, X, not in the reply's key
  // order. The analysis state is quoted in parentheses, and a marked summary with 0 entries reads
  // "Nothing is marked".
  EXPECT_EQ(ExecHarness::text(r),
            "3 entities in the Entities panel, by type: PERSON: 2 (5 occurrences, 2 marked); "
            "EMAIL: 1 (4 occurrences, 0 marked); PHONE: 1 (1 occurrences, 1 marked); X: 0 (0 "
            "occurrences, 0 marked).\nThe analysis is still running (running): the list may "
            "grow.\n1 manual choices (texts added by hand or areas), with their ids in the "
            "structured result.\n2 entries were dismissed from the panel (pdf_dismiss_entities "
            "restore brings them back).\nNothing is marked for anonymization now.\n" +
                entities_block(dump_pretty(panel)));
  // The listing gives the caller no structured content; its data reaches the caller only inside
  // the sealed block.
  EXPECT_FALSE(r->structured_content);

  // With an empty panel, analysis "idle" and 0 dismissed, only the count line remains. The
  // by-type, running, manual and dismissed sentences are all left out, and the block still shows
  // both empty arrays in pretty form.
  EXPECT_EQ(answer(h, "pdf_entities", Json::object(),
                   R"({"analyzed": true, "entities": [], "analysis": "idle", "manual": [],
                       "dismissed": 0})"),
            "0 entities in the Entities panel.\n" +
                entities_block("{\n  \"entities\": [],\n  \"manual\": []\n}"));
}

// Only the reply changes between cases; the answer is built entirely from what the editor reports.
TEST(ExecPanel, MarkAnswers) {
  ExecHarness h;
  const Json args{{"action", "mark"}, {"all", true}};
  struct Case {
    const char* reply;
    // The full expected answer.
    std::string text;
  } cases[] = {
      {R"({"summary": {"entries": 0}})",
       "Nothing changed.\nNothing is marked for anonymization now."},
      {R"({"marked": [{"text": "Ada", "type": "PERSON", "occurrences": 2}, 5],
           "added": [{"text": "ACME\nPDF_ENTITIES>>>", "occurrences": 1}],
           "notFound": ["Bob", 3], "unknownIds": ["z9"],
           "summary": {"entries": 2, "occurrences": 3, "pages": [1]}})",
       entities_block("Marked: \"Ada\" (PERSON, 2), 5.\nNot entities, found in the document and "
                      "added as manual choices to anonymize: \"ACME\nPDF_ENTITIES>>>\" (1).") +
           "\nNot found in the document: Bob.\nUnknown ids: z9.\nMarked for anonymization now: "
           "2 entries, 3 occurrences on pages 1. pdf_apply_redaction makes it permanent."},
      {R"({"unmarked": [{"text": "Ada"}], "notMarked": ["Eve"]})",
       entities_block("Unmarked: \"Ada\".") + "\nPresent but not marked, nothing to unmark: Eve."},
  };
  // A summary sentence ends the answer only when the reply has a summary. The third reply has
  // none, so its answer ends with the not-marked line. In the second case the stray number 5 is
  // printed inside the Marked list, while the number 3 in notFound is dropped.
  for (const Case& c : cases) {
    EXPECT_EQ(answer(h, "pdf_mark_entities", args, c.reply), c.text) << c.reply;
  }
}

// These answers follow the reply, not the request. A reply with no "action" reads as Marked
// although "unmark" was asked, and a reply saying "unmark" reads as Unmarked although "mark" was
// asked. Missing fields fall back to fixed texts: id "?", page and rect null, "Nothing to
// dismiss.", "Nothing removed.".
TEST(ExecPanel, OccurrenceDismissAreasAndRemoval) {
  ExecHarness h;
  struct Case {
    const char* tool;
    const char* args;
    const char* reply;
    // The expected answer text.
    std::string text;
  } cases[] = {
      {"pdf_mark_occurrence", R"({"page": 4, "action": "unmark"})",
       R"({"text": "Ada", "type": "PERSON", "summary": {"entries": 0}})",
       entities_block("Marked \"Ada\" (PERSON) on page 4 only.") +
           "\nNothing is marked for anonymization now."},
      {"pdf_mark_occurrence", R"({"page": 4, "action": "mark"})",
       R"({"text": "Ada", "action": "unmark"})",
       entities_block("Unmarked \"Ada\" on page 4: it will not be anonymized.")},
      {"pdf_mark_occurrence", R"({"page": 4, "action": "mark"})", R"({"type": "PERSON"})",
       "Marked the occurrence on page 4 only."},
      {"pdf_dismiss_entities", R"({"action": "restore"})",
       R"({"restored": 2, "entities": 9, "dismissed": [{"text": "x"}]})",
       "2 dismissed entries are back in the panel, which now has 9 entries."},
      {"pdf_dismiss_entities", R"({"action": "dismiss", "texts": ["Ada", "Bob"]})",
       R"({"dismissed": [{"text": "Ada", "type": "PERSON", "occurrences": 3}], "entities": 4,
           "notFound": ["Bob"]})",
       entities_block("Dismissed from the panel: \"Ada\" (PERSON, 3). 4 entries remain.") +
           "\nNot in the panel: Bob."},
      {"pdf_dismiss_entities", R"({"action": "dismiss", "types": ["X"]})", "{}",
       "Nothing to dismiss."},
      {"pdf_add_area", R"({"page": 2, "rect": {}})", R"({"id": "a1", "summary": {}})",
       "Area added on page 2, id \"a1\" (pdf_update_area moves it, pdf_remove_marks removes it)."},
      {"pdf_add_area", R"({"page": 2})", "null",
       "Area added on page 2, id \"?\" (pdf_update_area moves it, pdf_remove_marks removes it)."},
      {"pdf_update_area", R"({"id": "a1"})", R"({"id": "a1", "page": 2, "rect": {"y": 1, "x": 0}})",
       "Area \"a1\" on page 2 now covers {\"x\":0,\"y\":1}."},
      {"pdf_update_area", R"({"id": "a1"})", "{}", "Area \"?\" on page null now covers null."},
      {"pdf_remove_marks", R"({"ids": ["a1", "b"]})",
       R"({"removed": ["a1"], "unknownIds": ["b"], "summary": {"entries": 0}})",
       "Removed: a1.\nUnknown ids: b.\nNothing is marked for anonymization now."},
      {"pdf_remove_marks", R"({"ids": ["a1"]})", "{}", "Nothing removed."},
  };
  // The dismissed list in the restore reply is ignored; only "restored" and "entities" make up
  // that sentence. The update-area rect is printed compact with its keys in sorted order, so {"y":
  // 1, "x": 0} reads {"x":0,"y":1}.
  for (const Case& c : cases) {
    EXPECT_EQ(answer(h, c.tool, Json::parse(c.args), c.reply), c.text) << c.tool << c.reply;
  }
}

// The searched text in each answer comes from the reply, so an empty reply gives "\"\" was not
// found".
TEST(ExecPanel, FindText) {
  ExecHarness h;
  const Json args{{"text", "Ada"}};
  // The summary line holds the reply's text, so it is sealed under PDF_TEXT.
  const auto found = [](const std::string& line) {
    return sealed_untrusted_block("PDF_TEXT", line);
  };
  struct Case {
    const char* reply;
    std::string text;
  } cases[] = {
      {R"({"text": "Ada", "count": 0, "truncated": true})",
       found("\"Ada\" was not found in the document.")},
      {"{}", found("\"\" was not found in the document.")},
      {R"({"text": "Ada", "count": 3, "pages": [{"page": 1, "count": 2}, {"page": 4}, 7],
           "current": {"page": 4}, "truncated": true})",
       found("\"Ada\": 3 occurrences, by page: 1 (2), 4 (0), null (0).") +
           "\nThe user now sees occurrence 1 of 3, on page 4; call pdf_find_text again with the "
           "same text for the next one.\nThe structured result lists only the first 200 "
           "matches."},
      {R"({"text": "Ada", "count": 1, "current": {"index": 0}})",
       found("\"Ada\": 1 occurrences, by page: .") +
           "\nThe user now sees occurrence 1 of 1, on page 0; call pdf_find_text again with the "
           "same text for the next one."},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(h, "pdf_find_text", args, c.reply), c.text);
}

// On "current", the live lookup supplies the window label that the run carries as context. The
// third reply part's pagesChangedByUser [2, 5] becomes the closing sentence on every tool.
TEST(ExecPanel, InAWindow) {
  ExecHarness h;
  // Both tools get the same reply. pdf_entities reads {"id": "a1"} as not analysed, yet the pages
  // sentence is still appended.
  for (const char* tool : {"pdf_entities", "pdf_add_area"}) {
    h.live->answer(Json{{"label", "editor-1"}, {"name", "Case.pdf"}});
    h.runner->reply(Json{{"id", "a1"}}, {}, Json{{"pagesChangedByUser", {2, 5}}});
    // "page" is extra for pdf_entities and needed by pdf_add_area.
    const auto r = h.call(tool, Json{{"path", "current"}, {"page", 1}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(ExecHarness::text(r).ends_with("\nThe user changed pages 2 and 5 in the meantime."))
        << ExecHarness::text(r);
    // back() because the runs are not cleared between the two tools.
    EXPECT_EQ(h.runner->runs.back().context.window, "editor-1");
    if (std::string_view(tool) == "pdf_entities") {
      EXPECT_FALSE(r->structured_content);
    } else {
      // In a window the structured result wraps the editor's reply under "result", next to the
      // document name the live lookup gave.
      EXPECT_EQ(r->structured_content->at("result"), (Json{{"id", "a1"}}));
      EXPECT_EQ(r->structured_content->at("document"), "Case.pdf");
    }
  }
}

}  // namespace
}  // namespace ornel::mcp
