#include "mcp/tool_filter.h"

#include <algorithm>

namespace ornel::mcp {

const std::array<ToolOperation, 36> TOOL_OPERATIONS = {{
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

const std::array<std::string_view, 3> ANONYMIZE_OPERATIONS = {"detectEntities", "markEntities",
                                                              "applyRedaction"};

std::optional<std::string_view> tool_operation(std::string_view tool) {
  for (const ToolOperation& row : TOOL_OPERATIONS) {
    if (row.tool == tool) return row.operation;
  }
  return std::nullopt;
}

std::string_view tool_name(const Json& tool) {
  if (!tool.is_object()) return {};
  auto it = tool.find("name");
  if (it == tool.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

std::vector<Json> list_tools(const ToolCatalogue& catalogue,
                             const std::optional<std::vector<std::string>>& operations,
                             const std::vector<std::string>& entity_types) {
  std::vector<Json> tools = catalogue.build_tools(entity_types);
  if (!operations) return tools;
  auto announced = [&](std::string_view op) {
    return std::find(operations->begin(), operations->end(), op) != operations->end();
  };
  std::erase_if(tools, [&](const Json& tool) {
    const std::string_view name = tool_name(tool);
    if (auto op = tool_operation(name)) return !announced(*op);
    if (name == "pdf_anonymize") {
      return !std::all_of(ANONYMIZE_OPERATIONS.begin(), ANONYMIZE_OPERATIONS.end(), announced);
    }
    return false;
  });
  return tools;
}

}  // namespace ornel::mcp
