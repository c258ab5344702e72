// The catalogue of the 40 MCP tools, built afresh for every request from fixed tables.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tools/tool.h"

namespace ornel::mcp {

inline constexpr std::size_t kToolCount = 40;

// Tools that can make their change in an Ornel window: they get `show` and `based_on`, and
// their output path stops being required.
inline constexpr std::array<std::string_view, 18> SHOW_TOOLS{
    "pdf_annotate",         "pdf_edit_pages",        "pdf_watermark",     "pdf_edit_text",
    "pdf_fill_form",        "pdf_reply_comment",     "pdf_ocr",           "pdf_redact",
    "pdf_move_text_block",  "pdf_layout_text_block", "pdf_mark_entities", "pdf_mark_occurrence",
    "pdf_dismiss_entities", "pdf_add_area",          "pdf_update_area",   "pdf_remove_marks",
    "pdf_apply_redaction",  "pdf_anonymize",
};

// The show tools that change anonymisation marks rather than the document.
inline constexpr std::array<std::string_view, 6> MARK_TOOLS{
    "pdf_mark_entities", "pdf_mark_occurrence", "pdf_dismiss_entities",
    "pdf_add_area",      "pdf_update_area",     "pdf_remove_marks",
};

// Tools that hand document content to the assistant.
inline constexpr std::array<std::string_view, 8> PRIVACY_NOTE_TOOLS{
    "pdf_get_text", "pdf_text_blocks", "pdf_render_page", "pdf_render_pages",
    "pdf_to_md",    "pdf_to_docx",     "pdf_get_form",    "pdf_get_comments",
};

// Description texts of the two arguments that show tools get.
inline constexpr std::string_view kShowDescription =
    "Make the change in an Ornel window on a working copy, where the user sees it and can undo "
    "it (see pdf_show).";
inline constexpr std::string_view kBasedOnDescription =
    "Only with show: the page revisions returned by your previous change to this document "
    "({ \"3\": 2 }); the answer then lists the pages the user changed in the meantime.";

// The 40 tools in catalogue order. The entity-type names (possibly none) become the allowed
// values of the `types` items of pdf_detect_entities, pdf_mark_entities,
// pdf_dismiss_entities and pdf_anonymize; nothing else depends on them.
std::vector<Tool> build_tools(std::span<const std::string> entity_types);

}  // namespace ornel::mcp
