/*
 * Builds the JSON Schema fragments and description texts that tool argument schemas reuse, each as
 * a fresh Json value per call. The texts combine fixed sentences with the notes from the header,
 * so every tool that uses a helper gets the same wording. The property builders return small
 * objects holding "type", constraints and "description", which callers place under their own
 * "properties".
 */
#include "mcp/tools/schema_parts.h"

namespace ornel::mcp {

// An empty list returns base unchanged. Each note adds one space even when the note is empty, so
// "A" with {"", "B"} gives "A  B".
std::string join_notes(std::string_view base, std::initializer_list<std::string_view> notes) {
  std::string text(base);
  for (std::string_view note : notes) {
    text += ' ';
    text += note;
  }
  return text;
}

Json path_property(std::string_view noun) {
  std::string description = "Absolute path of ";
  description += noun;
  description += ", or \"current\" for the document open in Ornel (see pdf_current_document).";
  return Json{{"type", "string"}, {"description", std::move(description)}};
}

Json password_property() {
  return Json{{"type", "string"}, {"description", "Password to open the PDF, if it is protected."}};
}

Json pages_property() { return Json{{"type", "string"}, {"description", PAGES_NOTE}}; }

OutputFileProperties output_file_properties() {
  return OutputFileProperties{
      .output_path =
          Json{{"type", "string"}, {"description", "Absolute path of the PDF file to create."}},
      .overwrite = Json{{"type", "boolean"},
                        {"default", false},
                        {"description",
                         "Replace output_path if it already exists. Never applies to the input "
                         "file."}},
  };
}

Json text_list_property(std::string_view description) {
  // Both minimums reject an empty list and empty entries: [] and [""] fail, while ["a"] passes.
  return Json{{"type", "array"},
              {"minItems", 1},
              {"items", Json{{"type", "string"}, {"minLength", 1}}},
              {"description", description}};
}

Json choice_property(std::string_view first, std::string_view second,
                     std::string_view description) {
  return Json{
      {"type", "string"}, {"enum", Json::array({first, second})}, {"description", description}};
}

Json strings_to_json(std::span<const std::string> names) {
  Json out = Json::array();
  for (const std::string& name : names) out.push_back(name);
  return out;
}

Json entity_type_item(std::span<const std::string> names) {
  Json item{{"type", "string"}};
  // With no names the item accepts any string, instead of an enum with no members that no value
  // could match.
  if (!names.empty()) item["enum"] = strings_to_json(names);
  return item;
}

Json rect_property(std::string_view label) {
  std::string description(label);
  description += ". ";
  description += COORDINATES_NOTE;
  // x and y may be any number, even a negative one. Only w and h must be above zero, and no other
  // member is allowed.
  return Json{
      {"type", "object"},
      {"description", std::move(description)},
      {"properties", Json{{"x", Json{{"type", "number"}}},
                          {"y", Json{{"type", "number"}}},
                          {"w", Json{{"type", "number"}, {"exclusiveMinimum", 0}}},
                          {"h", Json{{"type", "number"}, {"exclusiveMinimum", 0}}}}},
      {"required", Json::array({"x", "y", "w", "h"})},
      {"additionalProperties", false},
  };
}

Json colour_property(std::string_view default_colour) {
  return Json{{"type", "string"},
              {"pattern", "^#[0-9A-Fa-f]{6}$"},
              {"default", default_colour},
              {"description", "Colour as #RRGGBB."}};
}

}  // namespace ornel::mcp
