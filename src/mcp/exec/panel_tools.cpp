// The Entities panel tools: list the panel, mark and unmark entries and occurrences,
// dismiss entries, add, move and remove hand-drawn areas, and find a text. The panel lives
// in the editor; each tool is one editor operation and writes no file. Texts that come
// from the document (entity texts and their labels, found texts) reach the assistant only
// between the untrusted-content markers.
#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/exec/answer_lines.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/tool_handlers.h"
#include "mcp/exec/untrusted_content.h"

namespace ornel::mcp {
namespace {

// Labels of the untrusted-content blocks: entity texts and their labels go under the first, and
// the text pdf_find_text looked for goes under the second.
constexpr std::string_view kEntitiesLabel = "PDF_ENTITIES";
constexpr std::string_view kFoundTextLabel = "PDF_TEXT";

// The argument unchanged when it is a non-empty list, else null.
Json non_empty_list(const Json& args, std::string_view key) {
  // An empty list becomes null, just like a missing key, so a caller's is_null check treats `[]`
  // the same as an argument that was never passed. The null is also what reaches the editor in
  // that case.
  const Json& value = member(args, key);
  return array_size(value) > 0 ? value : Json();
}

// marked_summary may produce no line; only a line it actually gives is appended, so a reply
// without a usable summary adds nothing.
void add_summary(std::vector<std::string>& lines, const Json& summary) {
  if (auto line = marked_summary(summary)) lines.push_back(std::move(*line));
}

// Runs the panel operation and answers through panel_tool_result.
using PanelLines = std::vector<std::string> (*)(const Json& reply, const Json& args);

// Awaits the editor operation and returns its refusal unchanged. On success, the formatter gets
// the reply value and the call's own arguments, so the answer can quote what was asked (such as
// the page) next to what the editor reported. Only pdf_entities passes false for with_structured;
// every other tool keeps the default true.
Task<ToolOutcome> run_panel(ToolCall call, std::string operation, Json arguments,
                            PanelLines lines_of, bool with_structured = true) {
  auto outcome = co_await run_operation(call, std::move(operation), std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  std::vector<std::string> lines = lines_of(outcome->value, call.args);
  co_return panel_tool_result(*outcome, call.context, std::move(lines), with_structured);
}

// ---- pdf_entities ----

struct TypeCount {
  // The entity count is kept apart from the formatted label only so the types can be sorted by it.
  std::uint64_t entities = 0;
  std::string label;
};

// Until the editor reports the document as analysed, the answer is only this hint, and no panel
// content is shown.
std::vector<std::string> entities_result(const Json& reply, const Json&) {
  if (!is_true(member(reply, "analyzed"))) {
    return {
        "The document has not been analysed yet: run pdf_detect_entities on the whole document "
        "(pdf_ocr first on scanned pages), then call pdf_entities again."};
  }
  std::vector<TypeCount> types;
  // A missing or non-object byType leaves the list empty, and the first line then gives only the
  // total.
  if (const Json& by_type = member(reply, "byType"); by_type.is_object()) {
    for (const auto& [type, counts] : by_type.items()) {
      const std::uint64_t entities = count_value(member(counts, "entities"));
      types.push_back({entities, fmt::format("{}: {} ({} occurrences, {} marked)", type, entities,
                                             count_value(member(counts, "occurrences")),
                                             count_value(member(counts, "marked")))});
    }
  }
  // Sorts by entity count, largest first, with ties in label order. Each label begins with the
  // type name, so tied types come out alphabetically. For example, NAME 5, EMAIL 3 and PHONE 3 are
  // listed as NAME, EMAIL, PHONE.
  std::sort(types.begin(), types.end(), [](const TypeCount& a, const TypeCount& b) {
    if (a.entities != b.entities) return a.entities > b.entities;
    return a.label < b.label;
  });
  // The total is the length of the reply's entities list; it is not summed from the per-type
  // counts above.
  const std::size_t n = array_size(member(reply, "entities"));
  std::vector<std::string> lines;
  if (types.empty()) {
    lines.push_back(fmt::format("{} entities in the Entities panel.", n));
  } else {
    std::vector<std::string> labels;
    for (const TypeCount& type : types) labels.push_back(type.label);
    lines.push_back(fmt::format("{} entities in the Entities panel, by type: {}.", n,
                                join_lines(labels, "; ")));
  }
  // Any status other than "done" or "idle" counts as still running. A missing status adds no line.
  if (const auto analysis = value_to_owned_string(member(reply, "analysis"));
      analysis && *analysis != "done" && *analysis != "idle") {
    lines.push_back(
        fmt::format("The analysis is still running ({}): the list may grow.", *analysis));
  }
  if (const std::size_t manual = array_size(member(reply, "manual")); manual > 0) {
    lines.push_back(fmt::format(
        "{} manual choices (texts added by hand or areas), with their ids in the structured "
        "result.",
        manual));
  }
  if (const std::uint64_t dismissed = count_value(member(reply, "dismissed")); dismissed > 0) {
    lines.push_back(fmt::format(
        "{} entries were dismissed from the panel (pdf_dismiss_entities restore brings them "
        "back).",
        dismissed));
  }
  add_summary(lines, member(reply, "marked"));
  // Only the entities and manual lists go into the sealed block. Every text that comes from the
  // document reaches the assistant through this block and no other line.
  Json panel = Json::object();
  panel["entities"] = member(reply, "entities");
  panel["manual"] = member(reply, "manual");
  lines.push_back(sealed_untrusted_block(kEntitiesLabel, dump_pretty(panel)));
  return lines;
}

Task<ToolOutcome> pdf_entities(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  Json arguments{{"input", *input},
                 {"withOccurrences", flag_arg(call.args, "with_occurrences", false)},
                 {"password", password_arg(call.args)}};
  // The structured part is turned off for this tool; the panel is shown through the sealed block
  // in the text.
  co_return co_await run_panel(call, "entities", std::move(arguments), entities_result, false);
}

// ---- pdf_mark_entities ----

std::vector<std::string> mark_entities_result(const Json& reply, const Json&) {
  std::vector<std::string> from_pdf;
  // These three lists hold labels taken from the document, so they are collected first and added
  // together inside one kEntitiesLabel block.
  const auto labelled = [&](std::string_view lead, std::string_view key) {
    const auto labels = entry_labels(member(reply, key));
    if (!labels.empty()) from_pdf.push_back(fmt::format("{}{}.", lead, join_lines(labels, ", ")));
  };
  labelled("Marked: ", "marked");
  labelled("Unmarked: ", "unmarked");
  labelled("Not entities, found in the document and added as manual choices to anonymize: ",
           "added");

  std::vector<std::string> lines;
  add_pdf_lines(lines, kEntitiesLabel, from_pdf);
  // `changed` becomes true as soon as any of the six lists is non-empty. "Nothing changed."
  // appears only when all six are empty. The three lists below are added as plain lines after the
  // block.
  bool changed = !from_pdf.empty();
  const auto listed = [&](std::string_view lead, std::string_view key) {
    const auto items = string_items(member(reply, key));
    if (items.empty()) return;
    lines.push_back(fmt::format("{}{}.", lead, join_lines(items, ", ")));
    changed = true;
  };
  listed("Not found in the document: ", "notFound");
  listed("Present but not marked, nothing to unmark: ", "notMarked");
  listed("Unknown ids: ", "unknownIds");
  if (!changed) lines.push_back("Nothing changed.");
  add_summary(lines, member(reply, "summary"));
  return lines;
}

Task<ToolOutcome> pdf_mark_entities(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  // CO_TRY returns required_str's refusal from the coroutine when action is missing.
  auto action = CO_TRY(required_str(call.args, "action"));
  Json types = non_empty_list(call.args, "types");
  Json texts = non_empty_list(call.args, "texts");
  Json ids = non_empty_list(call.args, "ids");
  const bool all = flag_arg(call.args, "all", false);
  // At least one non-empty selector or all: true is required. The refusal comes before any editor
  // operation, so an empty call changes nothing.
  if (types.is_null() && texts.is_null() && ids.is_null() && !all) {
    co_return std::unexpected(std::string("Pass types, texts, ids or all: true."));
  }
  Json arguments{{"input", *input},
                 {"action", action},
                 {"types", std::move(types)},
                 {"texts", std::move(texts)},
                 {"ids", std::move(ids)},
                 {"all", all},
                 {"match", arg_str(call.args, "match").value_or("auto")},
                 {"password", password_arg(call.args)}};
  co_return co_await run_panel(call, "markEntities", std::move(arguments), mark_entities_result);
}

// ---- pdf_mark_occurrence ----

std::vector<std::string> mark_occurrence_result(const Json& reply, const Json& args) {
  // The page comes from the call's arguments, not from the reply, so it is the page the assistant
  // asked for.
  const std::uint64_t page = count_value(member(args, "page"));
  const auto text = value_to_owned_string(member(reply, "text"));
  const auto type = value_to_owned_string(member(reply, "type"));
  std::string occurrence;
  // The occurrence is described with what the reply gives. For example, text "Jane", type NAME and
  // page 3 give "\"Jane\" (NAME) on page 3". Without a text it becomes "the occurrence on page 3".
  if (text && type) {
    occurrence = fmt::format("\"{}\" ({}) on page {}", *text, *type, page);
  } else if (text) {
    occurrence = fmt::format("\"{}\" on page {}", *text, page);
  } else {
    occurrence = fmt::format("the occurrence on page {}", page);
  }
  // Only a reply action of exactly "unmark" reads as unmarked. Any other value, including a
  // missing one, is reported as marked.
  const std::string line = member(reply, "action") == "unmark"
                               ? fmt::format("Unmarked {}: it will not be anonymized.", occurrence)
                               : fmt::format("Marked {} only.", occurrence);
  std::vector<std::string> lines;
  // Only a line that quotes document text goes inside the untrusted block. The text-free form
  // holds only a page number and stays a plain line.
  if (text) {
    add_pdf_lines(lines, kEntitiesLabel, {line});
  } else {
    lines.push_back(line);
  }
  add_summary(lines, member(reply, "summary"));
  return lines;
}

Task<ToolOutcome> pdf_mark_occurrence(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  // The page is checked by page_number_arg before the call. The rect is passed on as received and
  // left to the editor to judge.
  auto page = CO_TRY(page_number_arg(call.args, "page"));
  auto action = CO_TRY(required_str(call.args, "action"));
  Json arguments{{"input", *input},
                 {"page", page},
                 {"rect", member(call.args, "rect")},
                 {"action", action},
                 {"password", password_arg(call.args)}};
  co_return co_await run_panel(call, "markOccurrence", std::move(arguments),
                               mark_occurrence_result);
}

// ---- pdf_dismiss_entities ----

std::vector<std::string> dismiss_result(const Json& reply, const Json& args) {
  const std::uint64_t entities = count_value(member(reply, "entities"));
  // The branch follows the call's action argument, not the reply. A restore answers with one line:
  // the number restored and the new size of the panel.
  if (arg_str(args, "action") == "restore") {
    return {fmt::format("{} dismissed entries are back in the panel, which now has {} entries.",
                        count_value(member(reply, "restored")), entities)};
  }
  std::vector<std::string> lines;
  const auto labels = entry_labels(member(reply, "dismissed"));
  // Even when nothing was dismissed, the notFound list below is still reported.
  if (labels.empty()) {
    lines.push_back("Nothing to dismiss.");
  } else {
    add_pdf_lines(lines, kEntitiesLabel,
                  {fmt::format("Dismissed from the panel: {}. {} entries remain.",
                               join_lines(labels, ", "), entities)});
  }
  const auto not_found = string_items(member(reply, "notFound"));
  if (!not_found.empty()) {
    lines.push_back(fmt::format("Not in the panel: {}.", join_lines(not_found, ", ")));
  }
  return lines;
}

Task<ToolOutcome> pdf_dismiss_entities(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto action = CO_TRY(required_str(call.args, "action"));
  Json types = non_empty_list(call.args, "types");
  Json texts = non_empty_list(call.args, "texts");
  // Only "dismiss" needs a selector. Any other action goes on with null lists.
  if (action == "dismiss" && types.is_null() && texts.is_null()) {
    co_return std::unexpected(std::string("Pass types or texts to dismiss."));
  }
  Json arguments{{"input", *input},
                 {"action", action},
                 {"types", std::move(types)},
                 {"texts", std::move(texts)},
                 {"password", password_arg(call.args)}};
  co_return co_await run_panel(call, "dismissEntities", std::move(arguments), dismiss_result);
}

// ---- areas and manual choices ----

std::string reply_id(const Json& reply) {
  // A reply without a string id is shown as "?".
  return value_to_owned_string(member(reply, "id")).value_or("?");
}

std::vector<std::string> add_area_result(const Json& reply, const Json& args) {
  // The page comes from the arguments, as in mark_occurrence_result.
  std::vector<std::string> lines{fmt::format(
      "Area added on page {}, id \"{}\" (pdf_update_area moves it, pdf_remove_marks removes it).",
      count_value(member(args, "page")), reply_id(reply))};
  add_summary(lines, member(reply, "summary"));
  return lines;
}

Task<ToolOutcome> pdf_add_area(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto page = CO_TRY(page_number_arg(call.args, "page"));
  Json arguments{{"input", *input},
                 {"page", page},
                 {"rect", member(call.args, "rect")},
                 {"password", password_arg(call.args)}};
  co_return co_await run_panel(call, "addArea", std::move(arguments), add_area_result);
}

std::vector<std::string> update_area_result(const Json& reply, const Json&) {
  // Page and rect are taken from the reply and printed as compact JSON. They show where the editor
  // placed the area, not what was asked.
  return {fmt::format("Area \"{}\" on page {} now covers {}.", reply_id(reply),
                      dump_compact(member(reply, "page")), dump_compact(member(reply, "rect")))};
}

Task<ToolOutcome> pdf_update_area(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto id = CO_TRY(required_str(call.args, "id"));
  Json arguments{{"input", *input},
                 {"id", id},
                 {"rect", member(call.args, "rect")},
                 {"password", password_arg(call.args)}};
  co_return co_await run_panel(call, "updateArea", std::move(arguments), update_area_result);
}

std::vector<std::string> remove_marks_result(const Json& reply, const Json&) {
  std::vector<std::string> lines;
  const auto removed = string_items(member(reply, "removed"));
  lines.push_back(removed.empty() ? std::string("Nothing removed.")
                                  : fmt::format("Removed: {}.", join_lines(removed, ", ")));
  const auto unknown = string_items(member(reply, "unknownIds"));
  if (!unknown.empty()) lines.push_back(fmt::format("Unknown ids: {}.", join_lines(unknown, ", ")));
  add_summary(lines, member(reply, "summary"));
  return lines;
}

Task<ToolOutcome> pdf_remove_marks(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  const Json& ids = member(call.args, "ids");
  // A missing ids value and an empty list are refused alike. A non-empty ids value is sent
  // unchanged.
  if (array_size(ids) == 0) co_return std::unexpected(std::string("Pass the ids to remove."));
  Json arguments{{"input", *input}, {"ids", ids}, {"password", password_arg(call.args)}};
  co_return co_await run_panel(call, "removeMarks", std::move(arguments), remove_marks_result);
}

// ---- pdf_find_text ----

std::vector<std::string> find_text_result(const Json& reply, const Json&) {
  // The text echoed is the one the reply carries, or empty when it has none.
  const std::string text = value_to_owned_string(member(reply, "text")).value_or("");
  const std::uint64_t count = count_value(member(reply, "count"));
  std::vector<std::string> lines;
  // With no match, the answer is only the not-found line, still sealed because it quotes the
  // searched text.
  if (count == 0) {
    add_pdf_lines(lines, kFoundTextLabel,
                  {fmt::format("\"{}\" was not found in the document.", text)});
    return lines;
  }
  std::vector<std::string> pages;
  // Each entry is rendered as "page (count)". For example, [{page:2,count:3},{page:5,count:1}]
  // gives "2 (3), 5 (1)".
  if (const Json& listed = member(reply, "pages"); listed.is_array()) {
    for (const Json& item : listed) {
      pages.push_back(fmt::format("{} ({})", dump_compact(member(item, "page")),
                                  count_value(member(item, "count"))));
    }
  }
  add_pdf_lines(
      lines, kFoundTextLabel,
      {fmt::format("\"{}\": {} occurrences, by page: {}.", text, count, join_lines(pages, ", "))});
  // The reply's index goes through one_based before it is shown. This line appears only when the
  // reply has a current object.
  if (const Json& current = member(reply, "current"); current.is_object()) {
    lines.push_back(fmt::format(
        "The user now sees occurrence {} of {}, on page {}; call pdf_find_text again with the "
        "same text for the next one.",
        one_based(count_value(member(current, "index"))), count,
        count_value(member(current, "page"))));
  }
  if (is_true(member(reply, "truncated"))) {
    // The 200 is only the text of the notice; this code does not cut the list.
    lines.push_back("The structured result lists only the first 200 matches.");
  }
  return lines;
}

Task<ToolOutcome> pdf_find_text(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto text = CO_TRY(required_str(call.args, "text"));
  // The text is trimmed before it is sent. go defaults to true, while match_case and whole_word
  // default to false.
  Json arguments{{"input", *input},
                 {"text", std::string(trim_text(text))},
                 {"matchCase", flag_arg(call.args, "match_case", false)},
                 {"wholeWord", flag_arg(call.args, "whole_word", false)},
                 {"go", flag_arg(call.args, "go", true)},
                 {"password", password_arg(call.args)}};
  co_return co_await run_panel(call, "findText", std::move(arguments), find_text_result);
}

// Maps each tool name to its handler. The array has static storage, so the span returned below
// stays valid for the whole program.
constexpr std::array<ToolHandlerRow, 8> kPanelTools = {{
    {"pdf_entities", pdf_entities},
    {"pdf_mark_entities", pdf_mark_entities},
    {"pdf_mark_occurrence", pdf_mark_occurrence},
    {"pdf_dismiss_entities", pdf_dismiss_entities},
    {"pdf_add_area", pdf_add_area},
    {"pdf_update_area", pdf_update_area},
    {"pdf_remove_marks", pdf_remove_marks},
    {"pdf_find_text", pdf_find_text},
}};

}  // namespace

std::span<const ToolHandlerRow> panel_tool_handlers() { return kPanelTools; }

}  // namespace ornel::mcp
