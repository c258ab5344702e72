// The editor operations each tool needs, which decide whether `tools/list` offers it once
// the editor page has announced what it supports.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace ornel::mcp {

struct ToolOperation {
  std::string_view tool;
  std::string_view operation;
};

// One row per tool that needs a single operation, in catalogue order.
inline constexpr std::array<ToolOperation, 36> TOOL_OPERATIONS{{
    {"pdf_info", "info"},
    {"pdf_get_text", "getText"},
    {"pdf_render_page", "renderPage"},
    {"pdf_merge", "merge"},
    {"pdf_edit_pages", "editPages"},
    {"pdf_annotate", "annotate"},
    {"pdf_watermark", "watermark"},
    {"pdf_edit_text", "editText"},
    {"pdf_ocr", "ocr"},
    {"pdf_to_docx", "toDocx"},
    {"pdf_to_md", "toMarkdown"},
    {"pdf_extract_roi_xlsx", "extractTable"},
    {"pdf_get_form", "getForm"},
    {"pdf_fill_form", "fillForm"},
    {"pdf_render_pages", "renderPages"},
    {"pdf_get_comments", "getComments"},
    {"pdf_reply_comment", "replyComment"},
    {"pdf_split", "split"},
    {"images_to_pdf", "imagesToPdf"},
    {"pdf_compress", "compress"},
    {"pdf_redact", "redact"},
    {"pdf_entity_types", "entityTypes"},
    {"pdf_detect_entities", "detectEntities"},
    {"pdf_text_blocks", "textBlocks"},
    {"pdf_move_text_block", "moveTextBlock"},
    {"pdf_layout_text_block", "layoutTextBlock"},
    {"pdf_entities", "entities"},
    {"pdf_mark_entities", "markEntities"},
    {"pdf_mark_occurrence", "markOccurrence"},
    {"pdf_dismiss_entities", "dismissEntities"},
    {"pdf_add_area", "addArea"},
    {"pdf_update_area", "updateArea"},
    {"pdf_remove_marks", "removeMarks"},
    {"pdf_find_text", "findText"},
    {"pdf_apply_redaction", "applyRedaction"},
    {"pdf_entity_model", "entityModel"},
}};

// pdf_anonymize runs these in turn and needs all of them.
inline constexpr std::string_view kAnonymizeTool = "pdf_anonymize";
inline constexpr std::array<std::string_view, 3> ANONYMIZE_OPERATIONS{
    "detectEntities", "markEntities", "applyRedaction"};

// Every operation the tool needs (exact, case-sensitive names): its row's operation, the
// three of pdf_anonymize, or none for the tools that are always offered (pdf_show,
// pdf_current_document, pdf_duplicate_current) and for names outside the catalogue.
std::span<const std::string_view> required_operations(std::string_view tool);

}  // namespace ornel::mcp
