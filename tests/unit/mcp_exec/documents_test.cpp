// The document of a call: files, "current", working copies, and the answer of a change
// made in a desktop window.
#include <gtest/gtest.h>

#include "exec_fakes.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;
using testing::ExecHarness;

// Pairs what resolve_document returned (an input token or an error text) with the CallContext it
// filled, so a test can check both the token and the side effects on the context.
struct Resolved {
  std::expected<std::string, std::string> input;
  CallContext context;
};

// Each call gets a fresh context whose only allowed folder is the harness's docs folder. Tokens
// and targets from earlier calls therefore never leak in. The server state is still shared between
// calls on one harness: the working-copy registry and the live fake with its queued answers and
// recorded requests.
Resolved resolve(ExecHarness& h, const Json& args) {
  Resolved r{std::string(), CallContext{}};
  r.context.folders = {h.docs};
  // resolve_document writes the window target, copy path, based_on and inputs into r.context
  // through this call, which is why the tests read them from r afterwards.
  ToolCall call{args, r.context, h.server, h.request};
  r.input = h.run(resolve_document(call));
  return r;
}

// Working copies are named after the original with the working-copy suffix, in the same folder,
// and the registry remembers them. The name is reused once the file at that name is gone, and a
// file someone else put at a later candidate name is left untouched.
TEST(ExecWorkingCopies, MadeOnceNextToTheOriginalAndFoundAgain) {
  ExecHarness h;
  const fs::path original = fs::canonical(h.pdf("Report.pdf", "original bytes"));
  WorkingCopies& registry = *h.server.working_copies;

  // Without show no copy is made and nothing is registered, so the result is an empty optional
  // rather than an error.
  EXPECT_EQ(make_working_copy(registry, original, false).value(), std::nullopt);
  const auto first = make_working_copy(registry, original, true).value();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, h.docs / "Report (Ornel).pdf");
  EXPECT_TRUE(first->created);
  EXPECT_EQ(TempDir::read(first->path), "original bytes");

  // The second request finds the registered copy instead of making "Report (Ornel 2).pdf";
  // created=false tells the caller nothing was written.
  const auto again = make_working_copy(registry, original, true).value();
  EXPECT_EQ(again->path, first->path);
  EXPECT_FALSE(again->created);
  // The copy is known without show as well.
  EXPECT_EQ(make_working_copy(registry, first->path, false).value()->path, first->path);

  // After the copy is deleted, the first candidate name is free again and is chosen over the taken
  // second name. The planted file keeps its bytes, showing it was neither reused nor overwritten.
  fs::remove(first->path);
  h.pdf("Report (Ornel 2).pdf", "someone else's");
  const auto remade = make_working_copy(registry, original, true).value();
  EXPECT_EQ(remade->path, h.docs / "Report (Ornel).pdf");
  EXPECT_TRUE(remade->created);
  EXPECT_EQ(TempDir::read(h.docs / "Report (Ornel 2).pdf"), "someone else's");
}

// A candidate name held by a symlink counts as taken, whether the link dangles or points to a real
// file. Writing through the first link would create planted.pdf outside the docs folder. Writing
// through the second would replace victim.pdf, so the third name is used.
TEST(ExecWorkingCopies, NeverWrittenThroughALink) {
  ExecHarness h;
  const fs::path original = fs::canonical(h.pdf("Report.pdf"));
  fs::create_directories(h.root() / "outside");
  // A dangling link and a link to an existing file hold the first two names.
  fs::create_symlink(h.root() / "outside" / "planted.pdf", h.docs / "Report (Ornel).pdf");
  const std::string victim = h.dir.write("outside/victim.pdf", "keep").string();
  fs::create_symlink(victim, h.docs / "Report (Ornel 2).pdf");

  const auto copy = make_working_copy(*h.server.working_copies, original, true).value();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->path, h.docs / "Report (Ornel 3).pdf");
  // planted.pdf not existing shows the dangling link at the first name was not followed on write.
  EXPECT_FALSE(fs::exists(h.root() / "outside" / "planted.pdf"));
  EXPECT_EQ(TempDir::read(victim), "keep");
}

// Registry membership, not the file name, decides what is a working copy. An unregistered user
// file named like a copy is treated as an original, so its copy gets the suffix a second time.
TEST(ExecWorkingCopies, AFileWithAWorkingCopyNameIsCopiedUnlessThisProcessMadeIt) {
  ExecHarness h;
  const fs::path users = fs::canonical(h.pdf("Report (Ornel).pdf", "user's file"));
  const auto copy = make_working_copy(*h.server.working_copies, users, true).value();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->path, h.docs / "Report (Ornel) (Ornel).pdf");
  EXPECT_TRUE(copy->created);
  // Shown again, the copy made here is itself the working copy: no copy of the copy.
  const auto same = make_working_copy(*h.server.working_copies, copy->path, true).value();
  EXPECT_EQ(same->path, copy->path);
  EXPECT_FALSE(same->created);
}

TEST(ExecWorkingCopies, CopyFailureRegistersNothing) {
  ExecHarness h;
  // The original's name fits; with " (Ornel)" added it is too long for the file system.
  const std::string stem(246, 'r');
  const fs::path original = fs::canonical(h.pdf(stem + ".pdf"));
  const auto copy = make_working_copy(*h.server.working_copies, original, true);
  ASSERT_FALSE(copy);
  // The error names the full target path and carries the operating system's message and error
  // number through unchanged.
  EXPECT_EQ(copy.error(), "Cannot create the working copy \"" + h.docs.string() + "/" + stem +
                              " (Ornel).pdf\": File name too long (os error 36)");
  // A failed copy leaves both the path map and the known set empty, so no entry points to a file
  // that was never written.
  EXPECT_TRUE(h.server.working_copies->copies.empty());
  EXPECT_TRUE(h.server.working_copies->known.members().empty());
}

TEST(ExecDocuments, FilesAndWorkingCopies) {
  ExecHarness h;
  const std::string report = h.pdf("Report.pdf");

  // A plain file: an input token, no target.
  auto plain = resolve(h, Json{{"path", " " + report + " "}, {"based_on", {{"3", 1}}}});
  EXPECT_EQ(plain.input, "in0");
  EXPECT_FALSE(has_window_target(plain.context));
  EXPECT_FALSE(plain.context.based_on);
  // The token "in0" maps to the canonical path, so the runner receives the resolved file rather
  // than the text as given.
  EXPECT_EQ(plain.context.inputs.at("in0"), fs::canonical(report));

  // show: the working copy becomes the target and the input.
  auto shown = resolve(h, Json{{"path", report}, {"show", true}, {"based_on", {{"3", 1}}}});
  EXPECT_EQ(shown.input, "in0");
  EXPECT_EQ(shown.context.copy_path, h.docs / "Report (Ornel).pdf");
  EXPECT_EQ(shown.context.inputs.at("in0"), h.docs / "Report (Ornel).pdf");
  EXPECT_EQ(shown.context.based_on, (Json{{"3", 1}}));

  // The copy by its path, without show: still its window.
  const std::string copy = (h.docs / "Report (Ornel).pdf").string();
  // A based_on of "x" is not kept, even though the registered copy's path still makes its window
  // the target.
  auto by_path = resolve(h, Json{{"path", copy}, {"based_on", "x"}});
  EXPECT_EQ(by_path.context.copy_path, fs::path(copy));
  EXPECT_FALSE(by_path.context.based_on);

  // With output_path and no show: a plain input, the window is not involved.
  auto with_output = resolve(h, Json{{"path", copy}, {"output_path", ""}});
  EXPECT_EQ(with_output.input, "in0");
  EXPECT_FALSE(has_window_target(with_output.context));

  // Argument errors come before any file or desktop work. "currently" is not the keyword, so it
  // falls through to the relative-path check.
  EXPECT_EQ(resolve(h, Json::object()).input.error(), "Missing argument \"path\".");
  EXPECT_EQ(resolve(h, Json{{"path", "currently"}}).input.error(),
            "\"currently\" is a relative path: use an absolute path.");
  // None of the file-path calls above contacted the desktop program.
  EXPECT_TRUE(h.live->requests.empty());
}

TEST(ExecDocuments, CurrentDocument) {
  ExecHarness h;
  // The fake's next answer describes an open document with no path on disk (path null), which is
  // still accepted.
  h.live->answer(Json{{"label", "editor-2"}, {"name", "Offer.pdf"}, {"path", nullptr}});
  // The keyword is matched after trimming spaces and tabs and without regard to case, and one live
  // request is made.
  auto current = resolve(h, Json{{"path", " CURRENT\t"}, {"show", true}, {"based_on", {{"1", 4}}}});
  // The current document is addressed by the token "current" with no file inputs; the window label
  // and name come from the answer.
  EXPECT_EQ(current.input, "current");
  EXPECT_EQ(current.context.window, "editor-2");
  EXPECT_EQ(current.context.document_name, "Offer.pdf");
  EXPECT_EQ(current.context.based_on, (Json{{"1", 4}}));
  EXPECT_TRUE(current.context.inputs.empty());
  ASSERT_EQ(h.live->requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LiveCurrent>(h.live->requests[0]));

  // output_path is refused before the desktop program is asked.
  EXPECT_EQ(resolve(h, Json{{"path", "current"}, {"output_path", "/x.pdf"}}).input.error(),
            kCurrentWithOutputText);
  EXPECT_EQ(h.live->requests.size(), 1u);

  // Failure messages from the desktop program are passed through as they are. The PASSWORD code
  // alone gets a hint about the password argument appended.
  h.live->fail("NO_DOCUMENT", "No document is open in Ornel.");
  EXPECT_EQ(resolve(h, Json{{"path", "current"}}).input.error(), "No document is open in Ornel.");
  h.live->fail("PASSWORD", "Locked.");
  EXPECT_EQ(resolve(h, Json{{"path", "current"}}).input.error(),
            "Locked. The PDF is password-protected: pass its password in \"password\".");

  // With no live connection the call fails with kDesktopNotRunning instead of trying a request.
  h.server.live.reset();
  EXPECT_EQ(resolve(h, Json{{"path", "current"}}).input.error(), kDesktopNotRunning);
}

// read_current_doc needs an object with a string label; unknown fields are ignored and an empty
// name is accepted. path may be missing, null or a string, and each failure names the first field
// that broke the rule.
TEST(ExecDocuments, CurrentDocAnswers) {
  struct Case {
    const char* json;
    const char* error;  // null: read
  } cases[] = {
      {R"({"label": "editor-1", "name": "", "extra": 1})", nullptr},
      {R"({"label": "editor-1", "name": "a", "path": "/d/a.pdf"})", nullptr},
      {R"([1])", "Bad answer from Ornel: expected an object"},
      {R"({"name": "a"})", "Bad answer from Ornel: missing field `label`"},
      {R"({"label": 3, "name": "a"})", "Bad answer from Ornel: field `label` must be a string"},
      {R"({"label": "e", "name": "a", "path": 2})",
       "Bad answer from Ornel: field `path` must be a string or null"},
  };
  for (const Case& c : cases) {
    const auto doc = read_current_doc(Json::parse(c.json));
    if (c.error) {
      EXPECT_EQ(doc.error(), c.error) << c.json;
    } else {
      EXPECT_TRUE(doc) << c.json;
    }
  }
  // A string path is carried into the result unchanged.
  EXPECT_EQ(read_current_doc(Json::parse(R"({"label":"e","name":"a","path":"/p"})"))->path, "/p");
}

TEST(ExecDocuments, OutputOfAChange) {
  ExecHarness h;
  CallContext window;
  window.copy_path = h.docs / "Report (Ornel).pdf";
  // For a window target, no output_path means the change goes to the window, giving an empty
  // optional. Any output_path, even empty, is refused with kWindowWithOutputText.
  EXPECT_EQ(resolve_output(Json::object(), window).value(), std::nullopt);
  EXPECT_EQ(resolve_output(Json{{"output_path", ""}}, window).error(), kWindowWithOutputText);

  CallContext file;
  file.folders = {h.docs};
  // For a file target a blank output_path counts as missing after trimming. An existing file is
  // refused unless overwrite is true, and then the path resolves inside the allowed folder.
  EXPECT_EQ(resolve_output(Json{{"output_path", " "}}, file).error(),
            "Missing argument \"output_path\".");
  h.pdf("out.pdf");
  EXPECT_FALSE(resolve_output(Json{{"output_path", h.path("out.pdf")}}, file));
  EXPECT_EQ(resolve_output(Json{{"output_path", h.path("out.pdf")}, {"overwrite", true}}, file)
                .value()
                ->path,
            h.docs / "out.pdf");
}

TEST(ExecDocuments, Labels) {
  CallContext call;
  // With no name set, the label falls back to "the document". A name that is set is used even when
  // empty, and copy_path, when set, takes precedence over the name.
  EXPECT_EQ(document_label(call), "the document");
  call.document_name = "";
  EXPECT_EQ(document_label(call), "");
  call.copy_path = "/d/R (Ornel).pdf";
  EXPECT_EQ(document_label(call), "/d/R (Ornel).pdf");
}

TEST(ExecDocuments, WindowReportLines) {
  const std::string label = "/d/R (Ornel).pdf";
  struct Case {
    const char* report;
    std::vector<std::string> lines;
  } cases[] = {
      {"{}", {"Done in the Ornel window on /d/R (Ornel).pdf (nothing to save)."}},
      {R"({"saved": "yes", "revisions": {}, "pagesChangedByUser": [], "changes": []})",
       {"Done in the Ornel window on /d/R (Ornel).pdf (nothing to save)."}},
      {R"({"saved": true, "changes": [{"pages": [3, 1]}, {"pages": [{"page": 3}, 5000000000]}, 7],
           "pagesChangedByUser": [4, 2], "notice": " heads up ", "revisions": {"3": 2, "1": 1}})",
       {"Done in the Ornel window and saved to /d/R (Ornel).pdf.",
        "Changed pages: 1, 3 and 5000000000. The user sees the change and can undo it.",
        "The user changed pages 4 and 2 since your last change: read them again before relying "
        "on what you read before.",
        " heads up ",
        "Page revisions: {\"1\":1,\"3\":2}. Pass them as based_on in your next change to this "
        "document to learn which pages the user changed in the meantime."}},
      {R"({"saved": true, "changes": [{"pages": [2], "operation": "edit"},
           {"pages": [2], "operation": "applyRedaction"}]})",
       {"Done in the Ornel window and saved to /d/R (Ornel).pdf.",
        "Changed pages: 2. The user sees the result; the document was reopened, so this step "
        "cannot be undone."}},
  };
  // From these cases: only a boolean true counts as saved, so "yes" gives "nothing to save". Empty
  // lists and objects add no lines. Changed pages are gathered across all entries, sorted and
  // deduplicated, and entries or page values that are not numbers are skipped, while large numbers
  // are kept. User-changed pages keep their given order, a notice is copied with its spaces, and
  // an applyRedaction operation replaces the undo sentence.
  for (const Case& c : cases) {
    EXPECT_EQ(live_edit_result(label, Json::parse(c.report)), c.lines) << c.report;
  }
  // The structured form wraps the tool result with the document label and saved, and sets each
  // report field that is absent to null.
  EXPECT_EQ(live_edit_structured(label, Json{{"ok", 1}}, Json::parse(R"({"saved": true})")),
            Json::parse(R"({"result": {"ok": 1}, "document": "/d/R (Ornel).pdf", "saved": true,
                            "changes": null, "pagesChangedByUser": null, "revisions": null})"));
}

TEST(ExecDocuments, PanelResults) {
  CallContext call;
  call.window = "editor-1";
  call.document_name = "A.pdf";
  EditorOutcome hidden{Json{{"n", 1}}, std::nullopt, {}};
  // The boolean argument decides whether structured content is returned at all. Without a window
  // report it is the bare result.
  EXPECT_EQ(panel_tool_result(hidden, call, {"x"}, true).structured_content, (Json{{"n", 1}}));
  EXPECT_FALSE(panel_tool_result(hidden, call, {"x"}, false).structured_content);

  // When a window report is present, the text gets a line listing the user-changed pages, and the
  // structured content wraps the result with the document name.
  EditorOutcome window{Json{{"n", 1}}, Json{{"pagesChangedByUser", {2, 3}}}, {}};
  const ToolResult r = panel_tool_result(window, call, {"x"}, true);
  EXPECT_EQ(r.content[0]["text"], "x\nThe user changed pages 2 and 3 in the meantime.");
  EXPECT_EQ(r.structured_content->at("document"), "A.pdf");
  EXPECT_EQ(r.structured_content->at("result"), (Json{{"n", 1}}));
  EXPECT_FALSE(panel_tool_result(window, call, {"x"}, false).structured_content);
}

}  // namespace
}  // namespace ornel::mcp
