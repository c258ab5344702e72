// pdf_anonymize: the whole anonymisation in one call, without the document's text ever
// reaching the assistant. Page kinds and, for scanned pages, OCR; detection; marking of
// every type found and of the texts the assistant adds; the redaction. Only counts, types
// and pages come back.
#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/exec/answer_lines.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/files.h"
#include "mcp/exec/ocr_scratch.h"
#include "mcp/exec/tool_handlers.h"
#include "platform/folders.h"

namespace ornel::mcp {
namespace {

// The input token of the kept OCR result.
constexpr std::string_view kOcrToken = "ocr";

// One row of the detection tally: how many entities share a type, and how many occurrences those
// entities have in total.
struct TypeTally {
  std::string type;
  std::uint64_t entries = 0;
  std::uint64_t occurrences = 0;
};

// The entities of a detection reply by type, the type with most entries first.
std::vector<TypeTally> tally_by_type(const Json& entities) {
  // The std::map holds the types in byte order, and the stable sort below keeps that order among
  // equal counts. For example, NAME 3, EMAIL 3 and IBAN 5 come out as IBAN, EMAIL, NAME.
  std::map<std::string, TypeTally> by_type;
  if (entities.is_array()) {
    for (const Json& entity : entities) {
      // An entity without a string "type" is counted under "?". A missing or non-array
      // "occurrences" adds 0.
      const std::string type = value_to_owned_string(member(entity, "type")).value_or("?");
      TypeTally& tally = by_type[type];
      // operator[] creates an empty tally on the first visit of a type, so the name is set on
      // every visit.
      tally.type = type;
      ++tally.entries;
      tally.occurrences += array_size(member(entity, "occurrences"));
    }
  }
  std::vector<TypeTally> tallies;
  for (auto& [type, tally] : by_type) tallies.push_back(std::move(tally));
  std::stable_sort(tallies.begin(), tallies.end(),
                   [](const TypeTally& a, const TypeTally& b) { return a.entries > b.entries; });
  return tallies;
}

// The types to mark: every type text of the detected entities, once each, in byte order.
Json types_to_mark(const Json& entities) {
  std::vector<std::string> types;
  if (entities.is_array()) {
    for (const Json& entity : entities) {
      // Non-object entities and entities without a string type are skipped here, unlike in
      // tally_by_type. So "?" is never sent to be marked.
      if (!entity.is_object()) continue;
      if (auto type = value_to_owned_string(member(entity, "type"))) types.push_back(*type);
    }
  }
  // std::unique removes only adjacent repeats, so the sort must come first.
  std::sort(types.begin(), types.end());
  types.erase(std::unique(types.begin(), types.end()), types.end());
  Json out = Json::array();
  for (std::string& type : types) out.push_back(std::move(type));
  return out;
}

// True when at least one page of the info reply has kind "scanned" or "mixed". A reply without a
// "pages" array counts as needing no OCR.
bool needs_ocr(const Json& info) {
  const Json& pages = member(info, "pages");
  if (!pages.is_array()) return false;
  return std::any_of(pages.begin(), pages.end(), [](const Json& page) {
    const Json& kind = member(page, "kind");
    return kind == "scanned" || kind == "mixed";
  });
}

// The pipeline proper. `reference` is the document the operations work on; after an OCR
// whose result is kept in `scratch` it becomes the "ocr" input.
Task<ToolOutcome> run_anonymize(ToolCall call, std::string reference, Json password,
                                std::string language, std::optional<CheckedOutput> output,
                                OcrScratch& scratch) {
  // The answer lines are added in this order: OCR, detection, empty pages, manual texts, and then
  // either the redaction report or the nothing-to-do line.
  std::vector<std::string> lines;

  // OCR is on by default. Only a JSON false "ocr" argument skips the info query and the OCR step.
  if (flag_arg(call.args, "ocr", true)) {
    Json info_args{{"input", reference}, {"password", password}};
    auto info = co_await run_operation(call, "info", std::move(info_args));
    if (!info) co_return std::unexpected(std::move(info.error()));
    if (needs_ocr(info->value)) {
      // "pages": null asks for OCR on every page.
      Json ocr_args{
          {"input", reference}, {"pages", nullptr}, {"language", language}, {"password", password}};
      auto ocr = co_await run_operation(call, "ocr", std::move(ocr_args));
      if (!ocr) co_return std::unexpected(std::move(ocr.error()));
      const Json& pages = member(ocr->value, "pages");
      lines.push_back(fmt::format("OCR done on {} scanned pages.", array_size(pages)));
      // When the OCR reply has a notice, it is reported instead of the confidence warning. At most
      // one of the two lines is added.
      if (auto notice = reply_notice(ocr->value)) {
        lines.push_back(std::move(*notice));
      } else if (auto warning = ocr_confidence_warning(pages)) {
        lines.push_back(std::move(*warning));
      }
      // In a window the window's document now carries the text layer itself.
      if (!ocr->window_info) {
        auto bytes = CO_TRY(take_output(ocr->outputs, "pdf"));
        auto kept = scratch.keep(bytes);
        if (!kept) co_return std::unexpected("Cannot keep the OCR result: " + kept.error());
        // insert_or_assign replaces any earlier "ocr" entry among this call's inputs.
        call.context.inputs.insert_or_assign(std::string(kOcrToken), *kept);
        reference = kOcrToken;
      }
    }
  }

  // The threshold shift is fixed at 0 and detection covers every page. "types" is passed on as
  // given, and member makes it null when the argument is absent.
  Json detect_args{{"input", reference},  {"types", member(call.args, "types")},
                   {"pages", nullptr},    {"useModel", flag_arg(call.args, "use_model", false)},
                   {"thresholdShift", 0}, {"password", password}};
  auto detection = co_await run_operation(call, "detectEntities", std::move(detect_args));
  if (!detection) co_return std::unexpected(std::move(detection.error()));
  const Json& found = detection->value;
  // A "count" that is missing or not a count reads as 0. The count alone decides between the tally
  // line and the no-data line.
  const std::uint64_t count = count_value(member(found, "count"));
  if (count != 0) {
    std::vector<std::string> tallies;
    for (const TypeTally& t : tally_by_type(member(found, "entities"))) {
      // Each type gives one part of the line, e.g. "IBAN 5 (7 occurrences)".
      tallies.push_back(fmt::format("{} {} ({} occurrences)", t.type, t.entries, t.occurrences));
    }
    lines.push_back(fmt::format("{} entities found: {}.", count, join_lines(tallies, ", ")));
  } else {
    lines.push_back(
        fmt::format("No sensitive data found{}.",
                    is_true(member(found, "model"))
                        ? " with the rules and the local AI model"
                        : " with the rules (use_model: true adds names and free text)"));
  }
  // Pages without text are only reported. They do not stop the pipeline.
  const auto empty = page_list(member(found, "emptyPages"));
  if (!empty.empty()) {
    lines.push_back(
        fmt::format("Pages {} have no text and were not analysed.", page_list_text(empty)));
  }

  // summary stays null when nothing is marked. member of null is null, and count_value of that is
  // 0, so the check below ends the call without redaction.
  Json summary;
  // All the detected types are marked in one call.
  if (Json types = types_to_mark(member(found, "entities")); !types.empty()) {
    Json mark_args{{"input", reference},
                   {"action", "mark"},
                   {"types", std::move(types)},
                   {"password", password}};
    auto marked = co_await run_operation(call, "markEntities", std::move(mark_args));
    if (!marked) co_return std::unexpected(std::move(marked.error()));
    summary = member(marked->value, "summary");
  }

  // Non-string items of "texts" are dropped. An absent or non-array "texts" gives no manual
  // marking at all.
  const std::vector<std::string> texts = string_items(member(call.args, "texts"));
  if (!texts.empty()) {
    Json mark_args{
        {"input", reference}, {"action", "mark"}, {"texts", texts}, {"password", password}};
    auto marked = co_await run_operation(call, "markEntities", std::move(mark_args));
    if (!marked) co_return std::unexpected(std::move(marked.error()));
    // The added labels contain document text, so they go into the sealed PDF_ENTITIES block rather
    // than a plain line.
    const auto added = entry_labels(member(marked->value, "added"));
    if (!added.empty()) {
      add_pdf_lines(lines, "PDF_ENTITIES",
                    {fmt::format("Added as manual choices: {}.", join_lines(added, ", "))});
    }
    const auto not_found = string_items(member(marked->value, "notFound"));
    if (!not_found.empty()) {
      lines.push_back(fmt::format("Not found in the document: {}.", join_lines(not_found, ", ")));
    }
    // The summary of this later mark replaces the one from the type mark, so the check below uses
    // the last reply.
    summary = member(marked->value, "summary");
  }

  // With zero entries, or no summary, the call ends without any redaction. The structured result
  // says anonymized false and gives the detection count.
  if (count_value(member(summary, "entries")) == 0) {
    lines.push_back("Nothing to anonymize: no file was produced and the document is unchanged.");
    Json structured{{"anonymized", false}, {"found", count}};
    co_return tool_result(lines, std::move(structured));
  }

  // The redaction takes no types or texts. It applies what has been marked on `reference`.
  Json redact_args{{"input", reference}, {"password", password}};
  auto redaction = co_await run_operation(call, "applyRedaction", std::move(redact_args));
  if (!redaction) co_return std::unexpected(std::move(redaction.error()));
  for (std::string& line : apply_redaction_answer(redaction->value))
    lines.push_back(std::move(line));
  // The redaction outcome, the checked output and the collected lines go to finish_change, which
  // produces the final result.
  co_return finish_change(call.context, *redaction, output, std::move(lines));
}

// The document, the output and the language are resolved before any editor operation, so a bad
// argument fails before any work is done.
Task<ToolOutcome> pdf_anonymize(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto output = CO_TRY(resolve_output(call.args, call.context));
  // Defaults to "ita"; unknown language codes fail here.
  auto language = CO_TRY(ocr_language_arg(call.args));

  // Owns the OCR intermediate file: gone when this frame ends, on every path, also when
  // the call is torn down while an operation runs.
  OcrScratch scratch(platform::temp_dir());
  auto result = co_await run_anonymize(call, std::move(*input), password_arg(call.args),
                                       std::move(language), std::move(output), scratch);
  // Removed as soon as the pipeline returns, before the result is handed back.
  scratch.remove();
  co_return result;
}

// The only row this file adds to the handler table. The name is matched exactly.
constexpr std::array<ToolHandlerRow, 1> kAnonymizeTools = {{
    {"pdf_anonymize", pdf_anonymize},
}};

}  // namespace

std::span<const ToolHandlerRow> anonymize_tool_handlers() { return kAnonymizeTools; }

}  // namespace ornel::mcp
