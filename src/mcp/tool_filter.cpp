/*
 * Picks the tools a `tools/list` answer offers and keeps the last answer built. ToolListCache::get
 * builds the JSON tools through list_tools, filtered by the operations a ready editor announced.
 * It serialises them once and stores the result as the cache's single entry. find hands that entry
 * back while both the catalogue pointer and the state version match.
 */
#include "mcp/tool_filter.h"

#include <algorithm>

#include "mcp/tools/catalogue.h"

namespace ornel::mcp {

std::optional<std::string_view> tool_operation(std::string_view tool) {
  for (const ToolOperation& row : TOOL_OPERATIONS) {
    // A linear scan; when one tool has several rows, the first one decides.
    if (row.tool == tool) return row.operation;
  }
  return std::nullopt;
}

std::string_view tool_name(const Json& tool) {
  if (!tool.is_object()) return {};
  auto it = tool.find("name");
  if (it == tool.end() || !it->is_string()) return {};
  // The view points into `tool`'s own string, so it is valid only while that Json lives and is not
  // changed.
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
    // erase_if keeps the remaining tools in their catalogue order. A tool whose required set is
    // empty always stays, since all_of over an empty range is true.
    return !std::all_of(needed.begin(), needed.end(), announced);
  });
  return tools;
}

std::shared_ptr<ToolListCache> make_tool_list_cache() { return std::make_shared<ToolListCache>(); }

std::shared_ptr<const ListedTools> ToolListCache::find(const ToolCatalogue* catalogue,
                                                       std::uint64_t version) const {
  std::lock_guard lock(m_mutex);
  if (m_last && m_last->catalogue == catalogue && m_last->version == version) return m_last;
  return nullptr;
}

std::shared_ptr<const ListedTools> ToolListCache::get(const ToolCatalogue* catalogue,
                                                      const BridgeState& state,
                                                      std::uint64_t version) {
  // The check takes and releases the lock; the building below runs unlocked. Two callers at the
  // same new version may therefore both build, and each still gets a complete answer.
  if (auto found = find(catalogue, version)) return found;
  auto listed = std::make_shared<ListedTools>();
  listed->catalogue = catalogue;
  listed->version = version;
  listed->editor_loading = std::holds_alternative<BridgeLoading>(state);
  const EditorReady* ready = ready_info(state);
  listed->editor_ready = ready != nullptr;
  std::vector<Json> tools;
  if (catalogue) {
    tools = ready ? list_tools(*catalogue, ready->operations, ready->entity_types)
                  : list_tools(*catalogue, std::nullopt, {});
  }
  listed->names = Json::array();
  // Names are gathered before `tools` is moved into the result, because tool_name reads each tool
  // in place.
  for (const Json& tool : tools) listed->names.push_back(tool_name(tool));
  listed->result = Json{{"tools", std::move(tools)}};
  listed->result_text = std::make_shared<const std::string>(dump_compact(listed->result));
  std::lock_guard lock(m_mutex);
  // A list built for an older state never replaces one of a newer state.
  if (!m_last || m_last->catalogue != catalogue || m_last->version <= version) m_last = listed;
  // The list is returned even when it was not stored. With version 5 stored, a call at version 4
  // gets its own answer while the entry stays at 5.
  return listed;
}

std::vector<Json> BuiltinCatalogue::build_tools(const std::vector<std::string>& entity_types) const {
  // Qualified because the member of the same name would be found first; the vector converts to the
  // span the free function takes.
  const std::vector<Tool> tools = mcp::build_tools(entity_types);
  std::vector<Json> out;
  out.reserve(tools.size());
  for (const Tool& t : tools) out.push_back(tool_json(t));
  return out;
}

}  // namespace ornel::mcp
