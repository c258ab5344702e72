/*
 * Searches the single-operation table first, then matches the anonymize name. Any other name needs
 * no operation.
 */
#include "mcp/tools/tool_operations.h"

namespace ornel::mcp {

std::span<const std::string_view> required_operations(std::string_view tool) {
  for (const ToolOperation& row : TOOL_OPERATIONS) {
    if (row.tool == tool) return {&row.operation, 1};
  }
  if (tool == kAnonymizeTool) return ANONYMIZE_OPERATIONS;
  return {};
}

}  // namespace ornel::mcp
