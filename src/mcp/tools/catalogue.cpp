/*
 * Assembles the tool catalogue in a fixed order and supplies the schema helpers the tool tables
 * use. build_tools gathers the editing, form-and-layout and anonymisation groups plus
 * pdf_anonymize, and gives the listed show tools their extra arguments. It then appends the
 * on-screen tools and adds the privacy note to the listed tools. make_tools turns table rows into
 * tools, appending notes to each description.
 */
#include "mcp/tools/catalogue.h"

#include <algorithm>
#include <utility>

#include "mcp/tools/schema_parts.h"
#include "mcp/tools/tool_groups.h"

namespace ornel::mcp {
namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_output_path(const Json& value) { return value.is_string() && value == "output_path"; }

Json show_argument() {
  return Json{{"type", "boolean"}, {"default", false}, {"description", kShowDescription}};
}

Json based_on_argument() {
  return Json{{"type", "object"},
              {"additionalProperties", Json{{"type", "integer"}}},
              {"description", kBasedOnDescription}};
}

// With `show` the change is saved into the working copy, so the output path becomes
// optional; the note tells the assistant so.
void add_show_arguments(Tool& tool) {
  // Works on a copy of the schema and then swaps in a new pointer, so anyone still holding the old
  // pointer keeps the old schema.
  const std::string_view note = listed(MARK_TOOLS, tool.name) ? SHOW_MARKS_NOTE : SHOW_CHANGE_NOTE;
  Json schema = *tool.input_schema;
  if (auto it = schema.find("properties"); it != schema.end() && it->is_object()) {
    (*it)["show"] = show_argument();
    (*it)["based_on"] = based_on_argument();
  }
  if (auto it = schema.find("required"); it != schema.end() && it->is_array()) {
    Json kept = Json::array();
    for (const Json& name : *it) {
      // Only output_path is dropped: pdf_apply_redaction's required ["path", "output_path"]
      // becomes ["path"]. A list left empty stays as an empty array rather than being removed.
      if (!is_output_path(name)) kept.push_back(name);
    }
    *it = std::move(kept);
  }
  tool.input_schema = std::make_shared<const Json>(std::move(schema));
  tool.description = join_notes(tool.description, {note});
}

}  // namespace

std::vector<Tool> build_tools(std::span<const std::string> entity_types) {
  std::vector<Tool> tools = editing_tools();
  // Both groups take the entity types the same way, so their addresses fit one brace list and are
  // called in this order.
  for (auto* group : {&form_and_layout_tools, &anonymization_tools}) {
    std::vector<Tool> part = group(entity_types);
    std::move(part.begin(), part.end(), std::back_inserter(tools));
  }
  tools.push_back(anonymize_tool(entity_types));

  for (Tool& tool : tools) {
    if (listed(SHOW_TOOLS, tool.name)) add_show_arguments(tool);
  }

  // Appended after the show step, so these tools never receive show or based_on even if they were
  // listed.
  std::vector<Tool> on_screen = on_screen_tools();
  std::move(on_screen.begin(), on_screen.end(), std::back_inserter(tools));

  for (Tool& tool : tools) {
    // Runs last, so the privacy note follows any show note already in the description.
    if (listed(PRIVACY_NOTE_TOOLS, tool.name)) {
      tool.description = join_notes(tool.description, {PRIVACY_NOTE});
    }
  }
  return tools;
}

namespace catalogue_parts {

std::vector<Tool> make_tools(std::span<const ToolRow> rows, const SchemaInputs& inputs) {
  std::vector<Tool> tools;
  tools.reserve(rows.size());
  for (const ToolRow& row : rows) {
    std::string description(row.description);
    // When a row sets both flags, the coordinates note comes before the output note.
    if (row.notes.coordinates) description = join_notes(description, {COORDINATES_NOTE});
    if (row.notes.output) description = join_notes(description, {OUTPUT_NOTE});
    tools.push_back(
        make_tool(row.name, row.title, std::move(description), row.schema(inputs), row.hints));
  }
  return tools;
}

Json object_schema(Json properties, std::initializer_list<std::string_view> required) {
  Json schema{
      {"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  // With no required names the key is left out altogether, as for pdf_entity_model.
  if (required.size() != 0) {
    Json names = Json::array();
    for (std::string_view name : required) names.push_back(name);
    schema["required"] = std::move(names);
  }
  return schema;
}

Json described(std::string_view type, std::string_view description) {
  return Json{{"type", type}, {"description", description}};
}

Json page_number() { return Json{{"type", "integer"}, {"minimum", 1}}; }

Json page_number(std::string_view description) {
  return Json{{"type", "integer"}, {"minimum", 1}, {"description", description}};
}

Json flag(bool default_value) { return Json{{"type", "boolean"}, {"default", default_value}}; }

Json flag(bool default_value, std::string_view description) {
  return Json{{"type", "boolean"}, {"default", default_value}, {"description", description}};
}

Json constant(std::string_view value) { return Json{{"const", value}}; }

}  // namespace catalogue_parts

}  // namespace ornel::mcp
