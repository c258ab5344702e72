// The reading tools: one editor operation each, the answer a few lines and the content
// read from the PDF between the untrusted-content markers. Nothing is written.
#include <array>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/tool_handlers.h"
#include "mcp/exec/untrusted_content.h"
#include "mcp/tools/schema_parts.h"

namespace ornel::mcp {
namespace {

// The lines that text reads share: pages without text, then the editor's notice.
void add_empty_pages_and_notice(std::vector<std::string>& lines, const Json& reply) {
  // A reply whose emptyPages yields no pages adds no line; otherwise every such page goes into one
  // line that points the reader to pdf_ocr.
  const auto empty = page_list(member(reply, "emptyPages"));
  if (!empty.empty()) {
    lines.push_back(fmt::format("No text on pages {} (scanned?): run pdf_ocr to read them.",
                                page_list_text(empty)));
  }
  // The notice is added only when reply_notice yields one, and always after the empty-pages line,
  // so the two keep this order in every text answer.
  if (auto notice = reply_notice(reply)) lines.push_back(std::move(*notice));
}

// Resolves the document, runs the editor's "info" operation with the input and password, counts
// pages from the reply's pages array, and answers with a summary line, hint lines and the whole
// reply sealed; the reply is also handed to tool_result as its second argument.
Task<ToolOutcome> pdf_info(ToolCall call) {
  auto input = co_await resolve_document(call);
  // A failure to resolve the document is returned as it is, before any editor operation runs.
  if (!input) co_return std::unexpected(std::move(input.error()));
  Json arguments{{"input", *input}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "info", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;

  std::size_t scanned = 0;
  std::size_t earlier_ocr = 0;
  // When "pages" is not an array, both counts stay zero and neither hint line is written.
  if (const Json& pages = member(reply, "pages"); pages.is_array()) {
    for (const Json& page : pages) {
      // The two checks are independent, so one page can add to both counts. For example, pages of
      // kind scanned, text and scanned, one of them with ocrText true, give 2 scanned and 1
      // earlier-OCR page.
      if (member(page, "kind") == "scanned") ++scanned;
      if (is_true(member(page, "ocrText"))) ++earlier_ocr;
    }
  }
  std::vector<std::string> lines;
  // For example, pageCount 12 with encrypted true gives "12 pages, encrypted."; a missing or false
  // encrypted leaves only "12 pages.".
  lines.push_back(fmt::format("{} pages{}.", count_value(member(reply, "pageCount")),
                              is_true(member(reply, "encrypted")) ? ", encrypted" : ""));
  if (scanned > 0) {
    lines.push_back(fmt::format(
        "{} scanned pages: use pdf_ocr before reading or converting their text.", scanned));
  }
  if (earlier_ocr > 0) {
    lines.push_back(fmt::format(
        "{} pages have text from an earlier OCR: it may contain recognition errors.", earlier_ocr));
  }
  // The whole reply is pretty-printed and sealed under PDF_INFO, so a closing marker inside text
  // taken from the PDF cannot end the block early.
  lines.push_back(sealed_untrusted_block("PDF_INFO", dump_pretty(reply)));
  co_return tool_result(lines, reply);
}

// Checks granularity before parsing pages, so a bad granularity is reported first, and only then
// runs "getText".
Task<ToolOutcome> pdf_get_text(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  // A missing granularity means "line"; any value other than "word" or "line" is rejected.
  const std::string granularity = arg_str(call.args, "granularity").value_or("line");
  if (granularity != "word" && granularity != "line") {
    co_return std::unexpected(std::string("granularity must be \"word\" or \"line\"."));
  }
  // CO_TRY ends the coroutine with the error from pages_arg, so the editor never runs on a bad
  // page list.
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));
  Json arguments{{"input", *input},
                 {"pages", pages},
                 {"granularity", granularity},
                 {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "getText", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;

  std::vector<std::string> lines;
  lines.push_back(fmt::format("Text with bounding boxes ([x, y, w, h], {}).", COORDINATES_NOTE));
  add_empty_pages_and_notice(lines, reply);
  // Only the reply's "pages" member goes into the sealed block, in compact form; the answer's
  // structured part is left out because tool_result gets only the lines.
  lines.push_back(sealed_untrusted_block("PDF_TEXT", dump_compact(member(reply, "pages"))));
  co_return tool_result(lines);
}

// Like pdf_get_text, but runs "textBlocks" and takes no granularity.
Task<ToolOutcome> pdf_text_blocks(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));
  Json arguments{{"input", *input}, {"pages", pages}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "textBlocks", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;

  std::vector<std::string> lines;
  // The count comes from count_ocr_blocks over the reply's pages. The hint matches
  // pdf_move_text_block and pdf_layout_text_block, which take rect as an object and pass it to the
  // editor as given.
  lines.push_back(
      fmt::format("{} text blocks ({}). Pass a block's rect unchanged to pdf_move_text_block or "
                  "pdf_layout_text_block; locked says why a block cannot be rewritten.",
                  count_ocr_blocks(member(reply, "pages")), COORDINATES_NOTE));
  add_empty_pages_and_notice(lines, reply);
  lines.push_back(sealed_untrusted_block("PDF_TEXT_BLOCKS", dump_compact(member(reply, "pages"))));
  co_return tool_result(lines);
}

Task<ToolOutcome> pdf_get_form(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  Json arguments{{"input", *input}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "getForm", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& fields = member(outcome->value, "fields");
  // When array_size reports zero, the answer is a single plain line with no untrusted block.
  if (array_size(fields) == 0) co_return tool_result({"The PDF has no form fields."});
  co_return tool_result({fmt::format("{} form fields ({}).", fields.size(), COORDINATES_NOTE),
                         sealed_untrusted_block("PDF_FORM", dump_pretty(fields))});
}

Task<ToolOutcome> pdf_get_comments(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));
  Json arguments{{"input", *input}, {"pages", pages}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "getComments", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& comments = member(outcome->value, "comments");
  // No comments gives one plain line; otherwise the count line and the sealed, pretty-printed
  // comments array.
  if (array_size(comments) == 0) co_return tool_result({"No comments."});
  co_return tool_result({fmt::format("{} comments.", comments.size()),
                         sealed_untrusted_block("PDF_COMMENTS", dump_pretty(comments))});
}

// The name of each row is the tool name the frame looks up; each name maps to its handler in this
// file.
constexpr std::array<ToolHandlerRow, 5> kReadingTools = {{
    {"pdf_info", pdf_info},
    {"pdf_get_text", pdf_get_text},
    {"pdf_text_blocks", pdf_text_blocks},
    {"pdf_get_form", pdf_get_form},
    {"pdf_get_comments", pdf_get_comments},
}};

}  // namespace

// The span views a namespace-scope constexpr array, so it stays valid for the whole run of the
// program.
std::span<const ToolHandlerRow> reading_tool_handlers() { return kReadingTools; }

}  // namespace ornel::mcp
