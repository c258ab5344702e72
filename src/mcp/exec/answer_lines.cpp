/*
 * Turns the editor's JSON replies into the answer lines tools return: the OCR confidence warning,
 * labels of entity entries, string lists, the marked summary and the report of an applied
 * redaction. Every reader goes through the reply readers, so a missing or mistyped member gives a
 * default or a skipped element, never a failure. Lines that hold text taken from the PDF are
 * wrapped by add_pdf_lines into one sealed untrusted block.
 */
#include "mcp/exec/answer_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "mcp/exec/arguments.h"
#include "mcp/exec/untrusted_content.h"

namespace ornel::mcp {

std::optional<std::string> ocr_confidence_warning(const Json& pages) {
  if (!pages.is_array()) return std::nullopt;
  struct Low {
    std::uint64_t page;
    double confidence;
  };
  std::vector<Low> low;
  for (const Json& entry : pages) {
    if (!entry.is_object()) continue;
    const auto page = json_u64(member(entry, "page"));
    const Json& confidence = member(entry, "confidence");
    // Entries without a readable page or a numeric confidence are skipped.
    if (!page || !confidence.is_number()) continue;
    const double value = confidence.get<double>();
    // Only confidences below 0.8 count. For example, pages 1, 2 and 3 at 0.95, 0.72 and 0.61 give
    // "Pages 2 and 3: OCR confidence down to 61%.".
    if (value < 0.8) low.push_back({*page, value});
  }
  if (low.empty()) return std::nullopt;
  // The stable sort keeps repeats of one page in their input order.
  std::stable_sort(low.begin(), low.end(),
                   [](const Low& a, const Low& b) { return a.page < b.page; });
  // The lowest confidence is the minimum over all the low entries, taken in the loop below.
  double lowest = low.front().confidence;
  std::vector<std::uint64_t> listed;
  for (const Low& entry : low) {
    lowest = std::min(lowest, entry.confidence);
    listed.push_back(entry.page);
  }
  // nearbyint rounds an exact half to the even number in the default rounding mode.
  const auto percentage = static_cast<long long>(std::nearbyint(lowest * 100));
  constexpr std::string_view kAdvice =
      "The recognized text may contain errors: a sharper scan (300 dpi or more) gives better "
      "results.";
  // A single low page gets the singular wording, with its page number alone.
  if (low.size() == 1) {
    return fmt::format("Page {}: OCR confidence {}%. {}", listed.front(), percentage, kAdvice);
  }
  return fmt::format("Pages {}: OCR confidence down to {}%. {}", page_list_text(listed), percentage,
                     kAdvice);
}

std::string entry_label(const Json& entry) {
  const auto text = value_to_owned_string(member(entry, "text"));
  // The text is read before the object check. member gives null on a non-object, so the text is
  // absent and the element falls back to compact JSON.
  if (!entry.is_object() || !text) return dump_compact(entry);
  const auto type = value_to_owned_string(member(entry, "type"));
  const auto occurrences = json_u64(member(entry, "occurrences"));
  // For example, {"text":"abc","type":"IBAN","occurrences":2} gives "\"abc\" (IBAN, 2)".
  if (type && occurrences) return fmt::format("\"{}\" ({}, {})", *text, *type, *occurrences);
  // A type without occurrences is dropped too, leaving only the count.
  if (occurrences) return fmt::format("\"{}\" ({})", *text, *occurrences);
  return fmt::format("\"{}\"", *text);
}

std::vector<std::string> entry_labels(const Json& list) {
  std::vector<std::string> labels;
  if (!list.is_array()) return labels;
  for (const Json& entry : list) labels.push_back(entry_label(entry));
  return labels;
}

std::vector<std::string> string_items(const Json& list) {
  std::vector<std::string> items;
  if (!list.is_array()) return items;
  for (const Json& item : list) {
    if (auto text = value_to_owned_string(item)) items.push_back(std::move(*text));
  }
  return items;
}

std::optional<std::string> marked_summary(const Json& summary) {
  const auto entries = json_u64(member(summary, "entries"));
  if (!entries) return std::nullopt;
  // Zero entries gives a fixed line. Otherwise missing occurrences read as 0, and missing pages as
  // an empty list.
  if (*entries == 0) return std::string("Nothing is marked for anonymization now.");
  return fmt::format(
      "Marked for anonymization now: {} entries, {} occurrences on pages {}. "
      "pdf_apply_redaction makes it permanent.",
      *entries, count_value(member(summary, "occurrences")),
      page_list_text(page_list(member(summary, "pages"))));
}

std::vector<std::string> apply_redaction_answer(const Json& reply) {
  std::vector<std::string> lines;
  // This first line is always present, even when the reply lacks every member.
  lines.push_back(fmt::format(
      "Anonymized {} entries ({} occurrences) on pages {}; the result was reopened and verified.",
      count_value(member(reply, "entries")), count_value(member(reply, "occurrences")),
      page_list_text(page_list(member(reply, "pages")))));
  const auto image_pages = page_list(member(reply, "imagePages"));
  if (!image_pages.empty()) {
    lines.push_back(fmt::format("Pages {} were redacted as images (their text is gone).",
                                page_list_text(image_pages)));
  }
  // Only JSON true reports invalidated signatures.
  if (is_true(member(reply, "signaturesInvalidated"))) {
    lines.push_back("The digital signatures of the document are no longer valid.");
  }
  return lines;
}

std::string one_based(std::uint64_t index) {
  // index + 1 would wrap to 0 at the maximum, so the decimal text of 2^64 is written out instead.
  if (index == std::numeric_limits<std::uint64_t>::max()) return "18446744073709551616";
  return std::to_string(index + 1);
}

void add_pdf_lines(std::vector<std::string>& lines, std::string_view label,
                   const std::vector<std::string>& pdf_lines) {
  // An empty list adds nothing, not even an empty block.
  if (pdf_lines.empty()) return;
  lines.push_back(sealed_untrusted_block(label, join_lines(pdf_lines, "\n")));
}

}  // namespace ornel::mcp
