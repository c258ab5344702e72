// Sensitive-data detection and anonymisation building blocks: the entity types the editor
// knows, detection that fills the Entities panel, the redaction that applies its marks,
// and the local AI model that detection can use. The document is analysed in the editor;
// what it found reaches the assistant only between the untrusted-content markers.
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/exec/answer_lines.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/files.h"
#include "mcp/exec/tool_handlers.h"
#include "mcp/exec/untrusted_content.h"
#include "mcp/tools/schema_parts.h"

namespace ornel::mcp {
namespace {

// The entityTypes operation takes no arguments; only the "types" member of its reply is shown,
// pretty-printed.
Task<ToolOutcome> pdf_entity_types(ToolCall call) {
  auto outcome = co_await run_operation(call, "entityTypes", Json::object());
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return tool_result({dump_pretty(member(outcome->value, "types"))});
}

// resolve_document runs first because it fixes the call's target (window, working copy or file)
// and gives the reference sent as "input".
Task<ToolOutcome> pdf_detect_entities(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  // A missing or non-numeric threshold_shift counts as 0. The bound is inclusive: 0.2 and -0.2
  // pass, while 0.25 is refused before the editor is called.
  const Json& shift_arg = member(call.args, "threshold_shift");
  const double shift = shift_arg.is_number() ? shift_arg.get<double>() : 0.0;
  if (std::abs(shift) > 0.2) {
    co_return std::unexpected(std::string("threshold_shift must be between -0.2 and 0.2."));
  }
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));
  Json arguments{{"input", *input},
                 {"types", member(call.args, "types")},
                 {"pages", std::move(pages)},
                 {"useModel", flag_arg(call.args, "use_model", false)},
                 {"thresholdShift", shift},
                 {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "detectEntities", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;

  // The first line gives the count and whether the reply says the local model took part. Pages
  // listed under emptyPages get a hint to run OCR first.
  std::vector<std::string> lines;
  lines.push_back(fmt::format(
      "{} entities found{} ({}).", count_value(member(reply, "count")),
      is_true(member(reply, "model")) ? " with rules and the local AI model" : " with the rules",
      COORDINATES_NOTE));
  const auto empty = page_list(member(reply, "emptyPages"));
  if (!empty.empty()) {
    lines.push_back(fmt::format("Pages {} have no text and were not analysed: run pdf_ocr first.",
                                page_list_text(empty)));
  }
  // The entities come from the document's own text, so they are returned only inside the sealed
  // PDF_ENTITIES untrusted block.
  lines.push_back(sealed_untrusted_block("PDF_ENTITIES", dump_pretty(member(reply, "entities"))));
  co_return tool_result(lines);
}

// resolve_output must follow resolve_document, because whether output_path is required or refused
// depends on the window target that resolve_document has just set.
Task<ToolOutcome> pdf_apply_redaction(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto output = CO_TRY(resolve_output(call.args, call.context));
  Json arguments{{"input", *input}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "applyRedaction", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  co_return finish_change(call.context, *outcome, output, apply_redaction_answer(outcome->value));
}

// ", {} missing" with the size, when `flag` is set.
std::string missing_size_note(bool flag, std::uint64_t bytes) {
  return flag ? fmt::format(", {} missing", human_size(bytes)) : std::string();
}

// "action" defaults to "status". An install without consent: true is refused before anything
// reaches the editor, so nothing is downloaded without it.
Task<ToolOutcome> pdf_entity_model(ToolCall call) {
  const std::string action = arg_str(call.args, "action").value_or("status");
  const bool consent = flag_arg(call.args, "consent", false);
  if (action == "install" && !consent) {
    co_return std::unexpected(std::string(
        "Installing the model downloads about 630 MB: ask the user first, then call again with "
        "consent: true."));
  }
  Json arguments{{"action", action}, {"consent", consent}};
  auto outcome = co_await run_operation(call, "entityModel", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;

  // A missing or non-text status reads "unknown". Statuses outside the ready and missing groups
  // get a generic line that shows a size only when missingBytes is positive, e.g. "downloading"
  // with bytes left gives "Model status: downloading, {size} missing.".
  const std::string status = value_to_owned_string(member(reply, "status")).value_or("unknown");
  const auto missing = json_u64(member(reply, "missingBytes"));
  std::vector<std::string> lines;
  if (status == "ready" || status == "installed") {
    lines.push_back(
        "The local AI model is installed: pdf_detect_entities and pdf_anonymize can use "
        "use_model: true, also offline.");
  } else if (status == "missing" || status == "absent" || status == "not-installed") {
    lines.push_back(fmt::format(
        "The local AI model is not installed{}. pdf_entity_model install with consent: true "
        "downloads it, after the user agrees.",
        missing ? fmt::format(" ({} to download)", human_size(*missing)) : std::string()));
  } else {
    lines.push_back(fmt::format("Model status: {}{}.", status,
                                missing_size_note(missing && *missing > 0, missing.value_or(0))));
  }
  // A non-empty error text adds a last line, and the whole reply goes back as structured content.
  if (const auto error = value_to_owned_string(member(reply, "error")); error && !error->empty()) {
    lines.push_back("Last error: " + *error);
  }
  co_return tool_result(lines, reply);
}

// Name-to-handler table of the four detection tools.
constexpr std::array<ToolHandlerRow, 4> kDetectionTools = {{
    {"pdf_entity_types", pdf_entity_types},
    {"pdf_detect_entities", pdf_detect_entities},
    {"pdf_apply_redaction", pdf_apply_redaction},
    {"pdf_entity_model", pdf_entity_model},
}};

}  // namespace

std::span<const ToolHandlerRow> detection_tool_handlers() { return kDetectionTools; }

}  // namespace ornel::mcp
