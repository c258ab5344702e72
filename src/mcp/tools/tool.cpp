/*
 * Turns catalogue entries into Tool records and writes them as the JSON objects of a tool list.
 * make_tool checks and fills each record once; tool_json and tools_json only read it.
 */
#include "mcp/tools/tool.h"

#include <stdexcept>
#include <utility>

namespace ornel::mcp {

Tool make_tool(std::string_view name, std::string_view title, std::string description,
               Json input_schema, ToolHints hints) {
  // Checked before anything is built, so a bad entry never yields a partly filled tool.
  if (!input_schema.is_object()) throw std::logic_error("schema JSON non oggetto");
  Tool tool;
  tool.name = std::string(name);
  tool.title = std::string(title);
  tool.description = std::move(description);
  // Held through a shared pointer to const, so copies of the Tool share one schema.
  tool.input_schema = std::make_shared<const Json>(std::move(input_schema));
  tool.annotations = ToolAnnotations{
      .title = std::string(title),
      .read_only_hint = hints.read_only,
      .destructive_hint = hints.destructive,
      .idempotent_hint = hints.idempotent,
      .open_world_hint = hints.open_world,
  };
  return tool;
}

Json tool_json(const Tool& tool) {
  Json out = Json::object();
  out["name"] = tool.name;
  out["title"] = tool.title;
  out["description"] = tool.description;
  // A Tool built without make_tool may have no schema; it is listed with an empty object.
  out["inputSchema"] = tool.input_schema ? *tool.input_schema : Json::object();
  out["annotations"] = Json{
      {"title", tool.annotations.title},
      {"readOnlyHint", tool.annotations.read_only_hint},
      {"destructiveHint", tool.annotations.destructive_hint},
      {"idempotentHint", tool.annotations.idempotent_hint},
      {"openWorldHint", tool.annotations.open_world_hint},
  };
  return out;
}

Json tools_json(std::span<const Tool> tools) {
  Json out = Json::array();
  for (const Tool& tool : tools) out.push_back(tool_json(tool));
  return out;
}

}  // namespace ornel::mcp
