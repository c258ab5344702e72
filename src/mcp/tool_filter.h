// Which tools `tools/list` offers: those whose editor operation the ready editor page
// announced; everything before any page has announced itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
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

// The `tools/list` answer for one state of the editor, serialised once.
struct ListedTools {
  const ToolCatalogue* catalogue = nullptr;  // it was built from
  std::uint64_t version = 0;                 // of the editor state it was built for
  bool editor_loading = false;               // the state was BridgeLoading
  bool editor_ready = false;                 // the list was filtered by a ready editor
  Json result;                               // {"tools": [...]}
  std::shared_ptr<const std::string> result_text;  // its compact text
  Json names;                                      // the tools' names, in order
};

// The listed tools change only with the catalogue and the editor state (whose version
// counts every change), so the answer built for one version serves every request that
// finds the state at that version.
class ToolListCache {
 public:
  // The answer for `catalogue` (none: no tools) and the state at `version`, when it is
  // the one built last.
  std::shared_ptr<const ListedTools> find(const ToolCatalogue* catalogue,
                                          std::uint64_t version) const;
  // The answer for `state` at `version`, built unless it is the one built last.
  std::shared_ptr<const ListedTools> get(const ToolCatalogue* catalogue, const BridgeState& state,
                                         std::uint64_t version);

 private:
  mutable std::mutex m_mutex;
  std::shared_ptr<const ListedTools> m_last;
};

// The catalogue of the 40 tools in their MCP JSON form.
class BuiltinCatalogue final : public ToolCatalogue {
 public:
  std::vector<Json> build_tools(const std::vector<std::string>& entity_types) const override;
};

}  // namespace ornel::mcp
