// The tools that change a PDF's text: text replacement, OCR, redaction, and moving or
// reflowing one text block. Each checks its arguments in a fixed order, decides where the
// change goes and runs one editor operation; the change is written to a new file or made
// in the desktop window that shows the document.
#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/exec/answer_lines.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/files.h"
#include "mcp/exec/tool_handlers.h"
#include "mcp/exec/untrusted_content.h"

namespace ornel::mcp {
namespace {

// "Not replaced on page {}: {}" and the like, for every entry of a reply's "failed".
void add_failures(std::vector<std::string>& lines, const Json& reply, std::string_view lead) {
  // A reply without a "failed" array adds nothing. Each entry becomes lead, page and reason; for
  // example, lead "Page ", page 4 and no reason give "Page 4: unknown reason".
  const Json& failed = member(reply, "failed");
  if (!failed.is_array()) return;
  for (const Json& entry : failed) {
    lines.push_back(
        fmt::format("{}{}: {}", lead, count_value(member(entry, "page")),
                    value_to_owned_string(member(entry, "reason")).value_or("unknown reason")));
  }
}

void add_fallback_chars(std::vector<std::string>& lines, const Json& reply) {
  // A missing or empty fallbackChars adds no line.
  const auto chars = value_to_owned_string(member(reply, "fallbackChars"));
  if (chars && !chars->empty()) {
    lines.push_back("These characters are not in the page font and use a substitute font: " +
                    *chars);
  }
}

// Builds the answer in a fixed order: replacement count, failures, the sealed old text, then the
// substitute-font characters.
std::vector<std::string> edit_text_answer(const Json& reply) {
  std::vector<std::string> lines{
      fmt::format("{} replacements made.", count_value(member(reply, "replaced")))};
  add_failures(lines, reply, "Not replaced on page ");
  // The old text came from the PDF, so it is sealed under OLD_TEXT; without a string oldText, no
  // block is added.
  if (const auto old_text = value_to_owned_string(member(reply, "oldText"))) {
    lines.push_back(sealed_untrusted_block("OLD_TEXT", *old_text));
  }
  add_fallback_chars(lines, reply);
  return lines;
}

std::vector<std::string> ocr_answer(const Json& reply) {
  const Json& pages = member(reply, "pages");
  // The count is the size of the reply's pages array, as array_size reports it.
  std::vector<std::string> lines{fmt::format("OCR done on {} pages.", array_size(pages))};
  const auto already = page_list(member(reply, "alreadyText"));
  if (!already.empty()) {
    lines.push_back(
        fmt::format("Pages {} already had text and were left intact.", page_list_text(already)));
  }
  // An editor notice takes priority: the confidence warning from ocr_confidence_warning is shown
  // only when there is no notice.
  if (auto notice = reply_notice(reply)) {
    lines.push_back(std::move(*notice));
  } else if (auto warning = ocr_confidence_warning(pages)) {
    lines.push_back(std::move(*warning));
  }
  return lines;
}

std::vector<std::string> redact_answer(const Json& reply) {
  std::vector<std::string> lines{fmt::format(
      "{} areas redacted on pages {}; the file was reopened and verified.",
      count_value(member(reply, "areas")), page_list_text(page_list(member(reply, "pages"))))};
  // Each text the editor could not find is listed on one line, joined by ", ".
  const auto not_found = string_items(member(reply, "notFound"));
  if (!not_found.empty()) lines.push_back("Not found: " + join_lines(not_found, ", "));
  if (is_true(member(reply, "signaturesInvalidated"))) {
    lines.push_back("The digital signatures of the document are no longer valid.");
  }
  return lines;
}

// The editor object of pdf_edit_text for its mode, or the first failing check.
std::expected<Json, std::string> edit_text_arguments(const Json& args, const std::string& input) {
  auto mode = TRY(required_str(args, "mode"));
  if (mode == "find_replace") {
    auto find = TRY(required_str(args, "find"));
    const auto replace = arg_str(args, "replace");
    // arg_str tells an absent value from an empty one, so an empty replace is accepted and only an
    // absent one fails.
    if (!replace)
      return std::unexpected(std::string("Missing argument \"replace\" (it may be empty)."));
    // match_case defaults to true here, while pdf_redact defaults it to false; whole_word defaults
    // to false in both.
    const bool match_case = flag_arg(args, "match_case", true);
    const bool whole_word = flag_arg(args, "whole_word", false);
    auto pages = TRY(pages_arg(arg_str(args, "pages")));
    return Json{{"input", input},
                {"mode", "find_replace"},
                {"find", find},
                {"replace", *replace},
                {"matchCase", match_case},
                {"wholeWord", whole_word},
                {"pages", std::move(pages)},
                {"password", password_arg(args)}};
  }
  // bbox mode needs a page, a rect that is a JSON object, and the new text; rect is passed on
  // without looking inside it.
  if (mode == "bbox") {
    auto page = TRY(page_number_arg(args, "page"));
    const Json& rect = member(args, "rect");
    if (!rect.is_object()) return std::unexpected(missing_argument("rect"));
    const auto text = arg_str(args, "text");
    if (!text) return std::unexpected(missing_argument("text"));
    return Json{{"input", input}, {"mode", "bbox"}, {"page", page},
                {"rect", rect},   {"text", *text},  {"password", password_arg(args)}};
  }
  // Any mode other than these two is rejected, and the message names the value that was given.
  return std::unexpected(fmt::format("Unknown mode \"{}\": use find_replace or bbox.", mode));
}

// Argument errors are found before output errors, and the editor runs only after both have passed;
// finish_change gets the answer lines built from the reply.
Task<ToolOutcome> pdf_edit_text(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto arguments = CO_TRY(edit_text_arguments(call.args, *input));
  auto output = CO_TRY(resolve_output(call.args, call.context));
  auto outcome = co_await run_operation(call, "editText", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return finish_change(call.context, *outcome, output, edit_text_answer(outcome->value));
}

Task<ToolOutcome> pdf_ocr(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  // Checks run in this order: language, output, pages. When several arguments are wrong, the first
  // of these is the one reported.
  auto language = CO_TRY(ocr_language_arg(call.args));
  auto output = CO_TRY(resolve_output(call.args, call.context));
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));
  Json arguments{{"input", *input},
                 {"pages", std::move(pages)},
                 {"language", language},
                 {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "ocr", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return finish_change(call.context, *outcome, output, ocr_answer(outcome->value));
}

// Each entry of "areas" needs a page number and a rect object.
std::expected<void, std::string> check_areas(const Json& areas) {
  // A value that is not an array passes here; pdf_redact has already required that areas or texts
  // is non-empty.
  if (!areas.is_array()) return {};
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Json& entry = areas[i];
    // The page error is prefixed with the index of the entry. For example, areas[1] without a rect
    // fails with "areas[1]: missing \"rect\".".
    if (auto page = page_number_arg(entry, "page"); !page) {
      return std::unexpected(fmt::format("areas[{}]: {}", i, page.error()));
    }
    if (!member(entry, "rect").is_object()) {
      return std::unexpected(fmt::format("areas[{}]: missing \"rect\".", i));
    }
  }
  return {};
}

Task<ToolOutcome> pdf_redact(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  const Json& areas = member(call.args, "areas");
  const Json& texts = member(call.args, "texts");
  // Both lists missing or empty is rejected before any other check.
  if (array_size(areas) == 0 && array_size(texts) == 0) {
    co_return std::unexpected(std::string("Pass \"areas\" or \"texts\" to redact."));
  }
  // Areas are checked before the output and the pages, so an area error is reported first.
  CO_TRY(check_areas(areas));
  auto output = CO_TRY(resolve_output(call.args, call.context));
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));
  Json arguments{{"input", *input},
                 {"areas", areas},
                 {"texts", texts},
                 {"matchCase", flag_arg(call.args, "match_case", false)},
                 {"wholeWord", flag_arg(call.args, "whole_word", false)},
                 {"pages", std::move(pages)},
                 {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "redact", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return finish_change(call.context, *outcome, output, redact_answer(outcome->value));
}

// ---- text blocks ----

constexpr std::string_view kMissingBlockRect = "Missing argument \"rect\" (from pdf_text_blocks).";

// Only a JSON number is read; a numeric string or a missing key gives nullopt, and an integer is
// read as a double.
std::optional<double> number_arg(const Json& args, std::string_view key) {
  const Json& value = member(args, key);
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// An absent value becomes JSON null, so the editor still gets the key.
Json number_or_null(const std::optional<double>& value) { return value ? Json(*value) : Json(); }

// "The block is now at {} ({} lines, {} pt{})." and the overflow line.
void add_block_description(std::vector<std::string>& lines, const Json& reply) {
  const Json& font_size = member(reply, "fontSize");
  const std::string size =
      font_size.is_number() ? fmt::format("{:.1f}", font_size.get<double>()) : "?";
  std::string scaled;
  if (const Json& scale = member(reply, "scale"); scale.is_number()) {
    const double factor = scale.get<double>();
    // A scale below 0.999 is reported as a percentage, for example 0.8 as ", scaled to 80%";
    // 0.9995 adds nothing, so a rounded "100%" is never shown.
    if (factor < 0.999) {
      scaled = fmt::format(", scaled to {}%", static_cast<long long>(std::round(factor * 100)));
    }
  }
  lines.push_back(fmt::format("The block is now at {} ({} lines, {} pt{}).",
                              dump_compact(member(reply, "rect")),
                              count_value(member(reply, "lines")), size, scaled));
  // Overflow is reported only for a block that changed, since this helper runs only in that case.
  if (is_true(member(reply, "overflow"))) {
    lines.push_back(
        "The text is taller than the requested height: pass font_size \"fit\" to scale it into "
        "the box.");
  }
}

// Runs the move or the reflow and reports it. A file is written only when the editor says
// the block changed; a change that came back without its file is a failure, since the
// change would otherwise be reported as made and then lost.
Task<ToolOutcome> layout_text_block(ToolCall call, std::optional<CheckedOutput> output,
                                    Json arguments, std::string operation) {
  auto outcome = co_await run_operation(call, std::move(operation), std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;
  const bool changed = is_true(member(reply, "changed"));
  const std::string label = document_label(call.context);

  std::vector<std::string> lines;
  // When a window handled the change, the live-edit lines are used and no file is written, even if
  // an output path was checked.
  if (changed && outcome->window_info) {
    lines = live_edit_result(label, *outcome->window_info);
  } else if (changed) {
    // Without a window or an output, the call fails even though the editor already ran.
    if (!output) co_return std::unexpected(missing_argument("output_path"));
    auto bytes = CO_TRY(take_output(outcome->outputs, "pdf"));
    auto created = CO_TRY(write_output(*output, bytes));
    lines.push_back(std::move(created));
  } else {
    // A block that did not change gets neither a file nor a block description.
    lines.push_back("The block was not changed, so nothing was written.");
  }
  if (changed) add_block_description(lines, reply);
  // Failures and fallback characters are reported in every branch.
  add_failures(lines, reply, "Page ");
  add_fallback_chars(lines, reply);

  // With a window, the structured part is built by live_edit_structured; otherwise it is the
  // editor's reply.
  if (outcome->window_info) {
    co_return tool_result(lines, live_edit_structured(label, reply, *outcome->window_info));
  }
  co_return tool_result(lines, reply);
}

// Checks run in order: document, rect, page, position, output; the editor runs only after all of
// them pass.
Task<ToolOutcome> pdf_move_text_block(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  const Json& rect = member(call.args, "rect");
  if (!rect.is_object()) co_return std::unexpected(std::string(kMissingBlockRect));
  auto page = CO_TRY(page_number_arg(call.args, "page"));

  Json arguments{
      {"input", *input}, {"page", page}, {"rect", rect}, {"password", password_arg(call.args)}};
  const auto dx = number_arg(call.args, "dx");
  const auto dy = number_arg(call.args, "dy");
  const auto x = number_arg(call.args, "x");
  const auto y = number_arg(call.args, "y");
  // Exactly one form is accepted: x and y together with no shift, or at least one of dx and dy
  // with neither x nor y. For example, dx 10 alone sends dx 10 and dy 0, while x alone or x, y and
  // dx together are rejected.
  if (x && y && !dx && !dy) {
    arguments["x"] = *x;
    arguments["y"] = *y;
  } else if ((dx || dy) && !x && !y) {
    arguments["dx"] = dx.value_or(0.0);
    arguments["dy"] = dy.value_or(0.0);
  } else {
    co_return std::unexpected(std::string(
        "Pass either dx/dy (a shift) or both x and y (the new top-left corner), not both."));
  }
  // The output is resolved only after every position check has passed.
  auto output = CO_TRY(resolve_output(call.args, call.context));
  co_return co_await layout_text_block(call, std::move(output), std::move(arguments),
                                       "moveTextBlock");
}

Task<ToolOutcome> pdf_layout_text_block(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  const Json& rect = member(call.args, "rect");
  if (!rect.is_object()) co_return std::unexpected(std::string(kMissingBlockRect));
  const auto width = number_arg(call.args, "width");
  const auto height = number_arg(call.args, "height");
  // At least one size is needed; a missing one goes to the editor as null through number_or_null.
  if (!width && !height) {
    co_return std::unexpected(
        std::string("Pass width, height or both: the new size of the block."));
  }
  // A missing font_size means "keep"; "fit" is the only other accepted value.
  const std::string font_size = arg_str(call.args, "font_size").value_or("keep");
  if (font_size != "keep" && font_size != "fit") {
    co_return std::unexpected(std::string("font_size must be \"keep\" or \"fit\"."));
  }
  // The page is checked after rect, size and font_size, so an error in any of those is reported
  // first.
  auto page = CO_TRY(page_number_arg(call.args, "page"));
  Json arguments{{"input", *input},
                 {"page", page},
                 {"rect", rect},
                 {"width", number_or_null(width)},
                 {"height", number_or_null(height)},
                 {"fontSize", font_size},
                 {"password", password_arg(call.args)}};
  auto output = CO_TRY(resolve_output(call.args, call.context));
  co_return co_await layout_text_block(call, std::move(output), std::move(arguments),
                                       "layoutTextBlock");
}

// Each name is the tool name the frame looks up, and maps to its handler in this file.
constexpr std::array<ToolHandlerRow, 5> kTextTools = {{
    {"pdf_edit_text", pdf_edit_text},
    {"pdf_ocr", pdf_ocr},
    {"pdf_redact", pdf_redact},
    {"pdf_move_text_block", pdf_move_text_block},
    {"pdf_layout_text_block", pdf_layout_text_block},
}};

}  // namespace

// The span views a constexpr array with static storage, so it stays valid for the whole run of the
// program.
std::span<const ToolHandlerRow> text_tool_handlers() { return kTextTools; }

}  // namespace ornel::mcp
