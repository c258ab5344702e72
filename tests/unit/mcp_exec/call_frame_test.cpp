// The frame of one call: folders first, handler by exact name, the shape of answers, and
// editor failures with their hints.
#include <gtest/gtest.h>

#include "exec_fakes.h"
#include "mcp/editor_contract.h"
#include "mcp/tools/catalogue.h"

namespace ornel::mcp {
namespace {

using testing::ExecHarness;

// Handler lookup is case-sensitive, so the uppercase name is unknown. A known name without its
// path fails on the argument check, and in neither case does anything reach the runner.
TEST(ExecFrame, UnknownNamesAndMissingArguments) {
  ExecHarness h;
  EXPECT_EQ(h.call("PDF_INFO").error(), "Unknown tool \"PDF_INFO\".");
  EXPECT_EQ(h.call("pdf_info").error(), "Missing argument \"path\".");
  EXPECT_TRUE(h.runner->runs.empty());
}

// The names listed must both have a handler and appear in the catalogue; the next test checks the
// other direction.
TEST(ExecFrame, EveryHandlerIsACatalogueTool) {
  std::vector<std::string> names;
  for (const Tool& tool : build_tools({})) names.push_back(tool.name);
  for (const char* handled :
       {"pdf_info", "pdf_get_text", "pdf_text_blocks", "pdf_get_form", "pdf_get_comments",
        "pdf_render_page", "pdf_render_pages", "pdf_edit_pages", "pdf_annotate", "pdf_watermark",
        "pdf_fill_form", "pdf_reply_comment"}) {
    EXPECT_NE(find_tool_handler(handled), nullptr) << handled;
    EXPECT_NE(std::find(names.begin(), names.end(), handled), names.end()) << handled;
  }
}

TEST(ExecFrame, EveryCatalogueToolHasAHandler) {
  for (const Tool& tool : build_tools({})) {
    EXPECT_NE(find_tool_handler(tool.name), nullptr) << tool.name;
  }
}

// Two replies are queued, one per call. Each run carries the harness's docs folder as the
// authorized folder and only its own canonical input under "in0", so inputs do not pile up across
// calls on one server.
TEST(ExecFrame, TheCallSeesItsAuthorizedFoldersAndItsOwnInputs) {
  ExecHarness h;
  const std::string a = h.pdf("a.pdf");
  h.runner->reply(Json::object());
  h.runner->reply(Json::object());
  ASSERT_TRUE(h.call("pdf_info", Json{{"path", a}}));
  ASSERT_TRUE(h.call("pdf_get_form", Json{{"path", a}}));
  ASSERT_EQ(h.runner->runs.size(), 2u);
  for (const auto& run : h.runner->runs) {
    EXPECT_EQ(run.context.folders, std::vector<fs::path>{h.docs});
    EXPECT_EQ(run.context.inputs, (std::map<std::string, fs::path>{{"in0", fs::canonical(a)}}));
  }
}

// tool_result joins the lines with '\n' into a single text item, and no lines gives one empty
// text. Structured content is passed through, and image_content base64-encodes the bytes under the
// PNG MIME type.
TEST(ExecFrame, ResultShapes) {
  const ToolResult empty = tool_result({});
  EXPECT_EQ(empty.to_json(),
            Json::parse(R"({"content":[{"type":"text","text":""}],"isError":false})"));
  const ToolResult two = tool_result({"a", "b"}, Json{{"k", 1}});
  EXPECT_EQ(two.content, Json::parse(R"([{"type":"text","text":"a\nb"}])"));
  EXPECT_EQ(two.structured_content, (Json{{"k", 1}}));
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G'};
  EXPECT_EQ(image_content(png),
            Json::parse(R"({"type":"image","data":"iVBORw==","mimeType":"image/png"})"));
}

// A known code appends its hint after the message. An unknown or empty code leaves the message as
// it is.
TEST(ExecFrame, EditorFailuresCarryTheirHint) {
  struct Case {
    const char* code;
    const char* text;
  } cases[] = {
      {"PASSWORD", "m. The PDF is password-protected: pass its password in \"password\"."},
      {"PERMISSION",
       "m. The PDF's permissions do not allow this change: pass the owner password in "
       "\"password\"."},
      {"NO_TEXT", "m. The pages have no text (scanned document): run pdf_ocr first."},
      {"SIGNED_OUT", "m."},
      {"", "m."},
  };
  for (const Case& c : cases) EXPECT_EQ(editor_error_hint({c.code, "m."}), c.text) << c.code;

  ExecHarness h;
  // A runner failure's text becomes the call error unchanged. With the runner removed, the call
  // fails with kNoRunnerText instead.
  h.runner->fail("The operation was cancelled.");
  EXPECT_EQ(h.call("pdf_info", Json{{"path", h.pdf("a.pdf")}}).error(),
            "The operation was cancelled.");
  h.server.runner.reset();
  EXPECT_EQ(h.call("pdf_info", Json{{"path", h.pdf("a.pdf")}}).error(), kNoRunnerText);
}

}  // namespace
}  // namespace ornel::mcp
