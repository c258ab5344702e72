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

}  // namespace ornel::mcp
