// The shared schema builders and the tool record.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/tools/schema_parts.h"
#include "mcp/tools/tool.h"

namespace ornel::mcp {
namespace {

// entity_type_item gives a bare string schema with no "enum" key for an empty list. Given names go
// into "enum" in the order given, and duplicates are kept, as the second IBAN shows.
TEST(SchemaParts, EntityTypeItemListsNamesAsGiven) {
  EXPECT_EQ(entity_type_item({}), (Json{{"type", "string"}}));
  const std::vector<std::string> names{"IBAN", "PERSON", "IBAN"};
  EXPECT_EQ(entity_type_item(names),
            (Json{{"type", "string"}, {"enum", Json::array({"IBAN", "PERSON", "IBAN"})}}));
}

// rect_property builds its description as label, then ". ", then COORDINATES_NOTE. All four of x,
// y, w and h are required. x is an unbounded number, while w must be above 0, so a zero width
// fails validation. additionalProperties false makes the schema refuse any other key.
TEST(SchemaParts, BoxDescriptionJoinsLabelAndCoordinatesNote) {
  const Json box = rect_property("Box of the text");
  EXPECT_EQ(box["description"], std::string("Box of the text. ") + std::string(COORDINATES_NOTE));
  EXPECT_EQ(box["required"], Json::array({"x", "y", "w", "h"}));
  EXPECT_EQ(box["properties"]["x"], (Json{{"type", "number"}}));
  EXPECT_EQ(box["properties"]["w"], (Json{{"type", "number"}, {"exclusiveMinimum", 0}}));
  // This checks only the JSON kind of h's bound, which must be stored as an integer like w's 0.
  // Its value is not checked here.
  EXPECT_TRUE(box["properties"]["h"]["exclusiveMinimum"].is_number_integer());
  EXPECT_EQ(box["additionalProperties"], false);
}

// The expected "a PDF" text is built by cutting the 24-character prefix "Absolute path of the PDF"
// off the "the PDF" text and putting the other prefix in its place. So the two descriptions may
// differ in nothing but the noun phrase.
TEST(SchemaParts, PathTextsDifferOnlyInTheNounPhrase) {
  const std::string the = path_property("the PDF")["description"];
  const std::string a = path_property("a PDF")["description"];
  EXPECT_EQ(the,
            "Absolute path of the PDF, or \"current\" for the document open in Ornel (see "
            "pdf_current_document).");
  EXPECT_EQ(a,
            "Absolute path of a PDF" + the.substr(std::string("Absolute path of the PDF").size()));
}

// With no notes, the base comes back unchanged, with no trailing space. Otherwise each note is
// appended after exactly one space.
TEST(SchemaParts, NotesJoinWithOneSpace) {
  EXPECT_EQ(join_notes("Base.", {}), "Base.");
  EXPECT_EQ(join_notes("Base.", {"One.", "Two."}), "Base. One. Two.");
}

// make_tool must throw std::logic_error with that exact message for an array, a string and null
// alike. ADD_FAILURE is reached only if nothing is thrown. Any other exception type escapes the
// catch and fails the test.
TEST(ToolRecord, RefusesASchemaThatIsNotAnObject) {
  for (const Json& schema : {Json::array(), Json("object"), Json(nullptr)}) {
    try {
      make_tool("pdf_x", "X", "d", schema, ToolHints{});
      ADD_FAILURE() << "accepted " << schema;
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "schema JSON non oggetto");
    }
  }
}

// tool_json must emit no "outputSchema" key. "annotations" repeats the title and turns the hints
// into four booleans, and any hint left unset comes out false.
TEST(ToolRecord, ListsEveryMemberExceptAnOutputSchema) {
  const Tool tool = make_tool("pdf_x", "Title", "Text.", Json{{"type", "object"}},
                              ToolHints{.read_only = true, .idempotent = true});
  EXPECT_EQ(tool_json(tool), (Json{{"name", "pdf_x"},
                                   {"title", "Title"},
                                   {"description", "Text."},
                                   {"inputSchema", Json{{"type", "object"}}},
                                   {"annotations", Json{{"title", "Title"},
                                                        {"readOnlyHint", true},
                                                        {"destructiveHint", false},
                                                        {"idempotentHint", true},
                                                        {"openWorldHint", false}}}}));
}

}  // namespace
}  // namespace ornel::mcp
