// Structural rules that every tool of the catalogue keeps, checked tool by tool, and the
// effect of the announced entity types.
#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "mcp/tools/catalogue.h"
#include "mcp/tools/schema_parts.h"
#include "mcp/tools/tool_operations.h"

namespace ornel::mcp {
namespace {

// Whether a tool must carry the show and based_on properties.
enum class Show { No, Yes };

// One expected catalogue row: the tool name, the notes that must end its description, and whether
// it is a show tool.
struct Expected {
  std::string_view name;
  std::vector<std::string_view> notes;  // after the base text, in order
  Show show;
};

// One row per catalogue position. The test pairs rows with build_tools output by index, so this
// order must match the catalogue's order exactly.
const std::vector<Expected>& expected_tools() {
  static const std::vector<Expected> rows{
      {"pdf_info", {}, Show::No},
      {"pdf_get_text", {COORDINATES_NOTE, PRIVACY_NOTE}, Show::No},
      {"pdf_render_page", {COORDINATES_NOTE, PRIVACY_NOTE}, Show::No},
      {"pdf_merge", {OUTPUT_NOTE}, Show::No},
      {"pdf_edit_pages", {OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_annotate", {COORDINATES_NOTE, OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_watermark", {OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_edit_text", {COORDINATES_NOTE, OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_ocr", {OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_to_docx", {OUTPUT_NOTE, PRIVACY_NOTE}, Show::No},
      {"pdf_to_md", {PRIVACY_NOTE}, Show::No},
      {"pdf_extract_roi_xlsx", {COORDINATES_NOTE, OUTPUT_NOTE}, Show::No},
      {"pdf_get_form", {COORDINATES_NOTE, PRIVACY_NOTE}, Show::No},
      {"pdf_fill_form", {OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_render_pages", {PRIVACY_NOTE}, Show::No},
      {"pdf_get_comments", {PRIVACY_NOTE}, Show::No},
      {"pdf_reply_comment", {OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_split", {}, Show::No},
      {"images_to_pdf", {OUTPUT_NOTE}, Show::No},
      {"pdf_compress", {OUTPUT_NOTE}, Show::No},
      {"pdf_redact", {COORDINATES_NOTE, OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_entity_types", {}, Show::No},
      {"pdf_detect_entities", {COORDINATES_NOTE}, Show::No},
      {"pdf_text_blocks", {COORDINATES_NOTE, PRIVACY_NOTE}, Show::No},
      {"pdf_move_text_block", {COORDINATES_NOTE, OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_layout_text_block", {COORDINATES_NOTE, OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_entities", {}, Show::No},
      {"pdf_mark_entities", {SHOW_MARKS_NOTE}, Show::Yes},
      {"pdf_mark_occurrence", {COORDINATES_NOTE, SHOW_MARKS_NOTE}, Show::Yes},
      {"pdf_dismiss_entities", {SHOW_MARKS_NOTE}, Show::Yes},
      {"pdf_add_area", {COORDINATES_NOTE, SHOW_MARKS_NOTE}, Show::Yes},
      {"pdf_update_area", {COORDINATES_NOTE, SHOW_MARKS_NOTE}, Show::Yes},
      {"pdf_remove_marks", {SHOW_MARKS_NOTE}, Show::Yes},
      {"pdf_find_text", {}, Show::No},
      {"pdf_apply_redaction", {OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_entity_model", {}, Show::No},
      {"pdf_anonymize", {OUTPUT_NOTE, SHOW_CHANGE_NOTE}, Show::Yes},
      {"pdf_show", {}, Show::No},
      {"pdf_current_document", {}, Show::No},
      {"pdf_duplicate_current", {}, Show::No},
  };
  return rows;
}

const std::vector<std::string> kNoNames;
// PERSON is repeated so the tests can check that the given order and repeats are kept in the enum
// lists.
const std::vector<std::string> kNames{"PERSON", "IBAN", "PERSON"};

// Calls `visit` with every object schema nested in `schema` (the schema itself included)
// and its JSON pointer.
void each_object_schema(const Json& schema, const std::string& where,
                        const std::function<void(const Json&, const std::string&)>& visit) {
  // Schemas that are not objects, such as a bare boolean, have nothing to visit.
  if (!schema.is_object()) return;
  // Visits only schemas typed as object, then descends through properties, items,
  // additionalProperties and each oneOf or anyOf branch. Each pointer is extended on the way down,
  // for example "/properties/annotations/items/oneOf/4".
  if (schema.value("type", "") == "object") visit(schema, where);
  if (auto it = schema.find("properties"); it != schema.end() && it->is_object()) {
    for (const auto& [key, sub] : it->items()) {
      each_object_schema(sub, where + "/properties/" + key, visit);
    }
  }
  for (const char* key : {"items", "additionalProperties"}) {
    if (auto it = schema.find(key); it != schema.end()) {
      each_object_schema(*it, where + "/" + key, visit);
    }
  }
  for (const char* key : {"oneOf", "anyOf"}) {
    if (auto it = schema.find(key); it != schema.end()) {
      for (std::size_t i = 0; i < it->size(); ++i) {
        each_object_schema((*it)[i], where + "/" + key + "/" + std::to_string(i), visit);
      }
    }
  }
}

TEST(CatalogueStructure, EveryToolKeepsTheCatalogueRules) {
  const std::vector<Tool> tools = build_tools(kNoNames);
  const auto& expected = expected_tools();
  ASSERT_EQ(tools.size(), kToolCount);
  ASSERT_EQ(expected.size(), kToolCount);
  // Lowercase segments joined by single underscores, each starting with a letter or digit after
  // the first. For example, pdf_to_md matches, while PDF_INFO, pdf__x and pdf_ do not.
  const std::regex name_pattern("^[a-z][a-z0-9]*(_[a-z0-9]+)*$");
  std::set<std::string> names;

  for (std::size_t i = 0; i < tools.size(); ++i) {
    const Tool& tool = tools[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(tool.name, want.name) << "catalogue position " << i + 1;
    EXPECT_TRUE(std::regex_match(tool.name, name_pattern));
    EXPECT_LE(tool.name.size(), 64u);
    // insert returns false for a name already in the set, which flags a duplicate across the
    // catalogue.
    EXPECT_TRUE(names.insert(tool.name).second) << "duplicate name";

    EXPECT_FALSE(tool.title.empty());
    EXPECT_EQ(tool.annotations.title, tool.title);
    EXPECT_FALSE(tool.annotations.destructive_hint);
    EXPECT_FALSE(tool.annotations.open_world_hint);
    // A read-only tool must also be marked idempotent; other tools may be either.
    if (tool.annotations.read_only_hint) {
      EXPECT_TRUE(tool.annotations.idempotent_hint);
    }
    const Json listed = tool_json(tool);
    // Tools are listed without an outputSchema.
    EXPECT_FALSE(listed.contains("outputSchema"));

    // Notes: each after exactly one space, in order, at the end of the description.
    std::string tail;
    // Builds the expected tail: each note preceded by one space, in row order. For pdf_merge this
    // is " " plus OUTPUT_NOTE, and everything before it is the base text.
    for (std::string_view note : want.notes) {
      tail += ' ';
      tail += note;
    }
    EXPECT_TRUE(tool.description.ends_with(tail)) << tool.description;
    const std::string base = tool.description.substr(0, tool.description.size() - tail.size());
    EXPECT_FALSE(base.empty());
    // The base must not end with a space or contain a double space, so a stray space next to a
    // note is caught.
    EXPECT_NE(base.back(), ' ');
    EXPECT_EQ(base.find("  "), std::string::npos);
    // No note text may appear inside the base, so a note listed for another tool cannot hide
    // there.
    for (std::string_view note :
         {COORDINATES_NOTE, OUTPUT_NOTE, PRIVACY_NOTE, SHOW_CHANGE_NOTE, SHOW_MARKS_NOTE}) {
      EXPECT_EQ(base.find(note), std::string::npos) << "a note that does not belong here";
    }

    // Input schema: a closed object, and at every level "required" names properties.
    const Json& schema = *tool.input_schema;
    EXPECT_EQ(schema.value("type", ""), "object");
    EXPECT_EQ(schema.value("additionalProperties", true), false);
    ASSERT_TRUE(schema.contains("properties") && schema["properties"].is_object());
    int objects = 0;
    each_object_schema(schema, "", [&](const Json& object, const std::string& where) {
      ++objects;
      SCOPED_TRACE(where);
      // An object schema without properties is a map with typed values, so it has no closed shape
      // or required list to check.
      if (!object.contains("properties")) return;  // a map such as based_on or values
      EXPECT_EQ(object.value("additionalProperties", true), false) << "not closed";
      const Json& props = object["properties"];
      // When present, required must be a non-empty array of distinct strings, each naming a
      // property of the same object.
      if (auto it = object.find("required"); it != object.end()) {
        ASSERT_TRUE(it->is_array());
        EXPECT_FALSE(it->empty());
        std::set<std::string> seen;
        for (const Json& name : *it) {
          ASSERT_TRUE(name.is_string());
          EXPECT_TRUE(props.contains(name.get<std::string>())) << name << " is no property";
          EXPECT_TRUE(seen.insert(name.get<std::string>()).second) << name << " twice";
        }
      }
    });
    // The root schema is itself an object, so at least one visit is expected.
    EXPECT_GE(objects, 1);

    // show and based_on exactly on the show tools, where output_path is never required.
    const Json& props = schema["properties"];
    // Only show tools have show and based_on, neither is ever required, and on show tools
    // output_path is optional. Both properties must match the shared definitions exactly.
    const bool show = want.show == Show::Yes;
    EXPECT_EQ(props.contains("show"), show);
    EXPECT_EQ(props.contains("based_on"), show);
    const Json required = schema.value("required", Json::array());
    EXPECT_EQ(std::count(required.begin(), required.end(), Json("show")), 0);
    EXPECT_EQ(std::count(required.begin(), required.end(), Json("based_on")), 0);
    if (show) {
      EXPECT_EQ(std::count(required.begin(), required.end(), Json("output_path")), 0);
      EXPECT_EQ(props["show"],
                (Json{{"type", "boolean"}, {"default", false}, {"description", kShowDescription}}));
      EXPECT_EQ(props["based_on"], (Json{{"type", "object"},
                                         {"additionalProperties", Json{{"type", "integer"}}},
                                         {"description", kBasedOnDescription}}));
    }
  }
}

// Exactly these five tools require output_path; none of them is a show tool.
TEST(CatalogueStructure, ToolsOutsideTheShowListKeepTheirOutputPathRequired) {
  const std::vector<Tool> tools = build_tools(kNoNames);
  std::vector<std::string> requiring;
  for (const Tool& tool : tools) {
    const Json required = tool.input_schema->value("required", Json::array());
    if (std::count(required.begin(), required.end(), Json("output_path")) != 0) {
      requiring.push_back(tool.name);
    }
  }
  EXPECT_EQ(requiring, (std::vector<std::string>{"pdf_merge", "pdf_to_docx", "pdf_extract_roi_xlsx",
                                                 "images_to_pdf", "pdf_compress"}));
}

// Row i of TOOL_OPERATIONS must name the catalogue's tool i, and no operation may appear twice.
// Every operation used by anonymize must have a row, and the anonymize tool sits at index 36.
TEST(CatalogueStructure, OperationsTableFollowsTheCatalogue) {
  const std::vector<Tool> tools = build_tools(kNoNames);
  for (std::size_t i = 0; i < TOOL_OPERATIONS.size(); ++i) {
    EXPECT_EQ(TOOL_OPERATIONS[i].tool, tools[i].name);
  }
  std::set<std::string_view> operations;
  for (const ToolOperation& row : TOOL_OPERATIONS) {
    EXPECT_TRUE(operations.insert(row.operation).second) << row.operation;
  }
  for (std::string_view op : ANONYMIZE_OPERATIONS) EXPECT_TRUE(operations.contains(op));
  EXPECT_EQ(tools[36].name, kAnonymizeTool);
}

// Lookup by tool name: anonymize needs three operations, and the show and current-document tools
// need none. Matching is case-sensitive, so PDF_INFO, like an unknown name, gives an empty list.
TEST(CatalogueStructure, RequiredOperationsByTool) {
  using Ops = std::vector<std::string_view>;
  const struct {
    std::string_view tool;
    Ops operations;
  } cases[] = {
      {"pdf_info", {"info"}},
      {"pdf_to_md", {"toMarkdown"}},
      {"pdf_extract_roi_xlsx", {"extractTable"}},
      {"pdf_entity_model", {"entityModel"}},
      {"pdf_anonymize", {"detectEntities", "markEntities", "applyRedaction"}},
      {"pdf_show", {}},
      {"pdf_current_document", {}},
      {"pdf_duplicate_current", {}},
      {"PDF_INFO", {}},
      {"pdf_nothing", {}},
  };
  for (const auto& c : cases) {
    const auto got = required_operations(c.tool);
    EXPECT_EQ(Ops(got.begin(), got.end()), c.operations) << c.tool;
  }
}

// Removes the enum from each tool's types items, which should turn the named catalogue back into
// the plain one.
Json without_type_enums(Json catalogue) {
  for (Json& tool : catalogue) {
    auto& props = tool["inputSchema"]["properties"];
    if (props.contains("types")) props["types"]["items"].erase("enum");
  }
  return catalogue;
}

// Only the four tools listed here have a types property. The named build adds the enum there and
// nowhere else, as the final comparison with the stripped copy shows.
TEST(CatalogueStructure, EntityTypesReachOnlyTheFourTypesLists) {
  const Json plain = tools_json(build_tools(kNoNames));
  const Json named = tools_json(build_tools(kNames));
  const std::set<std::string> with_types{"pdf_detect_entities", "pdf_mark_entities",
                                         "pdf_dismiss_entities", "pdf_anonymize"};
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const std::string name = plain[i]["name"];
    SCOPED_TRACE(name);
    const Json& props = named[i]["inputSchema"]["properties"];
    EXPECT_EQ(props.contains("types"), with_types.contains(name));
    if (!props.contains("types")) continue;
    // Given order, repeats kept; without names no "enum" at all.
    EXPECT_EQ(props["types"]["items"],
              (Json{{"type", "string"}, {"enum", Json::array({"PERSON", "IBAN", "PERSON"})}}));
    EXPECT_EQ(plain[i]["inputSchema"]["properties"]["types"]["items"], (Json{{"type", "string"}}));
  }
  EXPECT_EQ(without_type_enums(named), plain);
}

// Two builds serialise to identical bytes, so the listing does not depend on build order or state.
TEST(CatalogueStructure, EveryBuildGivesTheSameBytes) {
  EXPECT_EQ(dump_compact(tools_json(build_tools(kNoNames))),
            dump_compact(tools_json(build_tools(kNoNames))));
}

// Collects "pointer=value" for every fractional number of a JSON value.
void fractions(const Json& value, const std::string& where, std::vector<std::string>& out) {
  // Only values stored as floats are collected, so a bound written as an integer does not appear.
  // Each entry reads like "pdf_watermark/properties/opacity/default=0.3".
  if (value.is_number_float()) out.push_back(where + "=" + value.dump());
  if (value.is_object()) {
    for (const auto& [key, sub] : value.items()) fractions(sub, where + "/" + key, out);
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      fractions(value[i], where + "/" + std::to_string(i), out);
    }
  }
}

// Every fractional number in the catalogue is listed here in catalogue order, so a whole bound
// stored as a float shows up as an unexpected entry.
TEST(CatalogueStructure, OnlyTheFractionalBoundsAreWrittenAsFractions) {
  std::vector<std::string> found;
  for (const Tool& tool : build_tools(kNoNames)) fractions(*tool.input_schema, tool.name, found);
  EXPECT_EQ(found,
            (std::vector<std::string>{
                "pdf_annotate/properties/annotations/items/oneOf/4/properties/width/minimum=0.5",
                "pdf_watermark/properties/opacity/default=0.3",
                "pdf_watermark/properties/opacity/minimum=0.05",
                "pdf_detect_entities/properties/threshold_shift/maximum=0.2",
                "pdf_detect_entities/properties/threshold_shift/minimum=-0.2",
            }));
}

// The compact dump of pdf_info shows keys in alphabetical order at every level: annotations,
// description, inputSchema, name, title, and inside inputSchema, additionalProperties, properties,
// required, type.
TEST(CatalogueStructure, SerialisedKeysAreSorted) {
  const std::vector<Tool> tools = build_tools(kNoNames);
  const std::string info = dump_compact(tool_json(tools.front()));
  EXPECT_TRUE(
      info.starts_with(R"({"annotations":{"destructiveHint":false,"idempotentHint":true,)"
                       R"("openWorldHint":false,"readOnlyHint":true,"title":"PDF information"},)"
                       R"("description":)"))
      << info;
  EXPECT_NE(info.find(R"("inputSchema":{"additionalProperties":false,"properties":{"password":)"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find(R"(,"required":["path"],"type":"object"},"name":"pdf_info","title":)"),
            std::string::npos)
      << info;
}

}  // namespace
}  // namespace ornel::mcp
