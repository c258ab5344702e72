#include "mcp/tool_filter.h"

#include <algorithm>

#include "mcp/tools/catalogue.h"

namespace ornel::mcp {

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
    const auto needed = required_operations(tool_name(tool));
    return !std::all_of(needed.begin(), needed.end(), announced);
  });
  return tools;
}

std::vector<Json> BuiltinCatalogue::build_tools(const std::vector<std::string>& entity_types) const {
  const std::vector<Tool> tools = mcp::build_tools(entity_types);
  std::vector<Json> out;
  out.reserve(tools.size());
  for (const Tool& t : tools) out.push_back(tool_json(t));
  return out;
}

}  // namespace ornel::mcp
