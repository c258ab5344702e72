// The tables the catalogue's groups are made from, and the helpers their schemas share.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "mcp/tools/schema_parts.h"
#include "mcp/tools/tool.h"

namespace ornel::mcp {

// The pieces the group tables are made of; used only inside the catalogue.
namespace catalogue_parts {

// What a group's schema builders may use: one copy of the shared output pair per group
// call, and the `types` item made from the announced entity-type names.
struct SchemaInputs {
  OutputFileProperties output;
  Json entity_item;
};

// The notes a group joins to a tool's base text, in this order.
struct GroupNotes {
  bool coordinates = false;
  bool output = false;
};

// One row of a group table.
struct ToolRow {
  std::string_view name;
  std::string_view title;
  ToolHints hints;
  std::string_view description;  // base text
  GroupNotes notes;
  Json (*schema)(const SchemaInputs&);
};

inline constexpr ToolHints kReadOnly{.read_only = true, .idempotent = true};
inline constexpr ToolHints kChanges{};
inline constexpr ToolHints kIdempotentOnly{.idempotent = true};

// Makes the tools of one table, in table order.
std::vector<Tool> make_tools(std::span<const ToolRow> rows, const SchemaInputs& inputs);

// A closed object schema; "required" is left out when `required` is empty.
Json object_schema(Json properties, std::initializer_list<std::string_view> required);
// {"type": type, "description": description}.
Json described(std::string_view type, std::string_view description);
// A 1-based page number, with or without a description.
Json page_number();
Json page_number(std::string_view description);
// A boolean with its default, with or without a description.
Json flag(bool default_value);
Json flag(bool default_value, std::string_view description);
// A discriminator property: only a "const", no "type".
Json constant(std::string_view value);

}  // namespace catalogue_parts

// The group builders, each in catalogue order, with the coordinates and output notes
// already in their descriptions; the show and privacy passes have not run yet.
std::vector<Tool> editing_tools();                                                   // 1-12
std::vector<Tool> form_and_layout_tools(std::span<const std::string> entity_types);  // 13-26
std::vector<Tool> anonymization_tools(std::span<const std::string> entity_types);    // 27-36
// Tool 37, made before the show pass.
Tool anonymize_tool(std::span<const std::string> entity_types);
// Tools 38 to 40, made after the show pass.
std::vector<Tool> on_screen_tools();

}  // namespace ornel::mcp
