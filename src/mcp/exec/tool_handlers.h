// The handler tables of the tool families, one per family file; the frame looks a tool up
// in all of them. A family adds its tools by returning its rows here and listing its
// function in kHandlerGroups (call_frame.cpp).
#pragma once

#include <span>

#include "mcp/exec/call_frame.h"

namespace ornel::mcp {

// pdf_info, pdf_get_text, pdf_text_blocks, pdf_get_form, pdf_get_comments.
std::span<const ToolHandlerRow> reading_tool_handlers();
// pdf_render_page, pdf_render_pages.
std::span<const ToolHandlerRow> rendering_tool_handlers();
// pdf_edit_pages, pdf_annotate, pdf_watermark, pdf_fill_form, pdf_reply_comment.
std::span<const ToolHandlerRow> editing_tool_handlers();
// pdf_edit_text, pdf_ocr, pdf_redact, pdf_move_text_block, pdf_layout_text_block.
std::span<const ToolHandlerRow> text_tool_handlers();
// pdf_merge, pdf_split, images_to_pdf, pdf_compress, pdf_to_docx, pdf_to_md,
// pdf_extract_roi_xlsx.
std::span<const ToolHandlerRow> file_tool_handlers();
// pdf_entities, pdf_mark_entities, pdf_mark_occurrence, pdf_dismiss_entities, pdf_add_area,
// pdf_update_area, pdf_remove_marks, pdf_find_text.
std::span<const ToolHandlerRow> panel_tool_handlers();
// pdf_entity_types, pdf_detect_entities, pdf_apply_redaction, pdf_entity_model.
std::span<const ToolHandlerRow> detection_tool_handlers();
// pdf_anonymize.
std::span<const ToolHandlerRow> anonymize_tool_handlers();
// pdf_show, pdf_current_document, pdf_duplicate_current.
std::span<const ToolHandlerRow> desktop_tool_handlers();

}  // namespace ornel::mcp
