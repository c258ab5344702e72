// Reading the editor page's announcement and failures.
#include <gtest/gtest.h>

#include "mcp/editor_contract.h"

namespace ornel::mcp {
namespace {

// The object form reads optional keys and ignores extras. The array form is read in the order
// version, protocol, operations, entity types, and empty forms give the defaults. Refused are a
// fifth element, a protocol that is negative, fractional or 4294967296 (2^32), non-string
// operations, a null version, and scalars. Every failure text names EditorReady.
TEST(McpEditorReady, ObjectAndArrayFormsRead) {
  struct Case {
    const char* json;
    std::optional<EditorReady> expected;  // none: the read fails
  };
  const Case cases[] = {
      {"{}", EditorReady{}},
      {R"({"version":"3.1","protocol":2,"operations":["info","getText"],"entityTypes":["PERSON"],"x":1})",
       EditorReady{"3.1", 2, {"info", "getText"}, {"PERSON"}}},
      {R"(["3.1", 1, ["info"]])", EditorReady{"3.1", 1, {"info"}, {}}},
      {"[]", EditorReady{}},
      {R"(["v", 1, [], [], "extra"])", std::nullopt},
      {R"({"protocol":-1})", std::nullopt},
      {R"({"protocol":1.5})", std::nullopt},
      {R"({"protocol":4294967296})", std::nullopt},
      {R"({"operations":"info"})", std::nullopt},
      {R"({"operations":["info",3]})", std::nullopt},
      {R"({"version":null})", std::nullopt},
      {R"("ready")", std::nullopt},
      {"7", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = read_editor_ready(Json::parse(c.json));
    if (c.expected) {
      ASSERT_TRUE(read) << c.json << " " << read.error();
      EXPECT_EQ(*read, *c.expected) << c.json;
    } else {
      EXPECT_FALSE(read) << c.json;
      if (!read) {
        EXPECT_NE(read.error().find("EditorReady"), std::string::npos);
      }
    }
  }
}

TEST(McpEditorReady, AKeyGivenTwiceFails) {
  // The first document has a duplicated key that is read, so it fails. The second duplicates only
  // a key that is ignored, so it still reads. Both go through parse_json_document rather than
  // Json::parse.
  auto doc = parse_json_document(R"({"operations":["a"],"operations":["b"]})");
  ASSERT_TRUE(doc);
  EXPECT_FALSE(read_editor_ready(*doc));
  auto fine = parse_json_document(R"({"operations":["a"],"other":1,"other":2})");
  EXPECT_TRUE(read_editor_ready(*fine));
}

// Both code and message must be strings, and extra keys are ignored. unknown_editor_error is the
// same fallback the bridge uses for a failure with no error.
TEST(McpEditorError, NeedsBothTexts) {
  EXPECT_EQ(read_editor_error(Json::parse(R"({"code":"NO_TEXT","message":"m","x":1})")),
            (EditorError{"NO_TEXT", "m"}));
  EXPECT_EQ(read_editor_error(Json::parse(R"(["PASSWORD","p"])")), (EditorError{"PASSWORD", "p"}));
  for (const char* bad : {R"({"code":"X"})", R"({"message":"m"})", R"({"code":1,"message":"m"})",
                          R"(["X"])", R"("X")"}) {
    EXPECT_FALSE(read_editor_error(Json::parse(bad))) << bad;
  }
  EXPECT_EQ(unknown_editor_error(), (EditorError{"INTERNAL", "unknown editor error"}));
}

}  // namespace
}  // namespace ornel::mcp
