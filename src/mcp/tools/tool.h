// The MCP tool record that `tools/list` shows and `tools/call` looks up, and its JSON form.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ornel::mcp {

// The four behaviour hints, in the order the catalogue tables give them.
struct ToolHints {
  bool read_only = false;
  bool destructive = false;
  bool idempotent = false;
  bool open_world = false;
};

struct ToolAnnotations {
  std::string title;  // always a copy of the tool's title
  bool read_only_hint = false;
  bool destructive_hint = false;
  bool idempotent_hint = false;
  bool open_world_hint = false;
};

// One tool. Title and annotations are always set; there is never an output schema.
// The input schema is a closed JSON object schema, shared read-only once made.
struct Tool {
  std::string name;
  std::string title;
  std::string description;
  std::shared_ptr<const Json> input_schema;
  ToolAnnotations annotations;
};

// Builds a tool record. A schema that is not a JSON object is a programming error of the
// catalogue: it throws std::logic_error("schema JSON non oggetto").
Tool make_tool(std::string_view name, std::string_view title, std::string description,
               Json input_schema, ToolHints hints);

// The tool as MCP lists it: "name", "title", "description", "inputSchema" and
// "annotations" (keys sorted at every level; members that are not set are left out).
Json tool_json(const Tool& tool);
// A JSON array of tool_json, in the given order.
Json tools_json(std::span<const Tool> tools);

}  // namespace ornel::mcp
