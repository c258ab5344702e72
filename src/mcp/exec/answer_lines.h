// Answer lines that several tool families build from the editor's replies: the OCR
// confidence warning, the labels and summary of the Entities panel, and the report of an
// applied redaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ornel::mcp {

// Over a list of OCR results per page: the pages whose "confidence" is below 0.8, sorted
// by page, with the lowest confidence as a percentage; none when no page is that low.
std::optional<std::string> ocr_confidence_warning(const Json& pages);

// One entry of the Entities panel: "\"{text}\" ({type}, {occurrences})",
// "\"{text}\" ({occurrences})" or "\"{text}\"", or the element as compact JSON.
std::string entry_label(const Json& entry);
// The label of every element of a list (none for anything else).
std::vector<std::string> entry_labels(const Json& list);

// The strings of a list, in order; other elements are skipped.
std::vector<std::string> string_items(const Json& list);

// The line of what is marked for anonymization; none when "entries" is not a count.
std::optional<std::string> marked_summary(const Json& summary);

// The lines of an applied redaction: entries, occurrences and pages, pages redacted as
// images, invalidated signatures.
std::vector<std::string> apply_redaction_answer(const Json& reply);

// A number counted from 0 written counted from 1.
std::string one_based(std::uint64_t index);

// Lines that carry text from the PDF (entity texts and their labels, found texts): one
// sealed untrusted block under `label` holding them all, or nothing when there are none.
void add_pdf_lines(std::vector<std::string>& lines, std::string_view label,
                   const std::vector<std::string>& pdf_lines);

}  // namespace ornel::mcp
