// Which tools `tools/list` offers: those whose editor operation the ready editor page
// announced; everything before any page has announced itself.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "mcp/mcp_server.h"
#include "mcp/tools/tool_operations.h"

namespace ornel::mcp {

// The operation a tool needs, when it has a row of TOOL_OPERATIONS.
std::optional<std::string_view> tool_operation(std::string_view tool);

// The catalogue built with `entity_types`, keeping, in order, the tools the announced
// operations can run; with no announced operations (no ready page) every tool.
std::vector<Json> list_tools(const ToolCatalogue& catalogue,
                             const std::optional<std::vector<std::string>>& operations,
                             const std::vector<std::string>& entity_types);

// The "name" of a tool in its JSON form ("" when it has none).
std::string_view tool_name(const Json& tool);

// The catalogue of the 40 tools in their MCP JSON form.
class BuiltinCatalogue final : public ToolCatalogue {
 public:
  std::vector<Json> build_tools(const std::vector<std::string>& entity_types) const override;
};

}  // namespace ornel::mcp
