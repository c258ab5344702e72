/*
 * Checks the strict JSON parser, the integer readers, the two writers and the OCR block counter.
 * The strict parser refuses anything beyond one well-formed value, including duplicate keys at any
 * depth and nesting past 128 levels. parse_json_document instead keeps the parsed value and
 * records each duplicate by its JSON pointer. The writers keep insertion order for OrderedJson and
 * sorted keys for Json.
 */
#include "core/json.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

struct ParseCase {
  const char* name;
  std::string text;
  bool ok;
};

TEST(StrictJson, AcceptsAndRefuses) {
  // 128 nested arrays are accepted and 129 are refused, so the depth limit is exactly 128.
  const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  const std::string deep_bad = std::string(129, '[') + std::string(129, ']');
  const ParseCase cases[] = {
      {"object with white space", " \n{\"a\": 1}\t\r\n", true},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"trailing text", "{} x", false},
      {"two values", "1 2", false},
      {"empty", "", false},
      {"truncated", "{\"a\": ", false},
      {"depth 128", deep_ok, true},
      {"depth 129", deep_bad, false},
      {"ill-formed UTF-8 in a string", "\"\xC3\x28\"", false},
      {"binary garbage", std::string("\x00\x01\xFF", 3), false},
      {"duplicate key", "{\"a\": 1, \"a\": 2}", false},
      {"nested duplicate", "{\"a\": {\"b\": 1, \"b\": 1}}", false},
      {"same key in two objects", "[{\"a\": 1}, {\"a\": 2}]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_json_strict(c.text).has_value(), c.ok) << c.name;
  }
}

TEST(StrictJson, ReportsDuplicatePointers) {
  // Pointers follow JSON Pointer escaping, "~" as "~0" and "/" as "~1", with array elements by
  // index. The value keeps the last of the duplicates, here 2.
  auto doc = parse_json_document(R"({"a": {"x": 1, "x": 2}, "b": [{"k/~": 1, "k/~": 2}], "c": 1})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->has_duplicate("/a/x"));
  EXPECT_TRUE(doc->has_duplicate("/b/0/k~1~0"));
  EXPECT_FALSE(doc->has_duplicate("/c"));
  EXPECT_EQ(doc->value["a"]["x"], 2);
}

TEST(StrictJson, IntegersStayApartFromFractions) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> i32;
    std::optional<std::uint32_t> u32;
  };
  // The readers accept only integer literals within range, so 1.0 and 1e2 are refused though their
  // values are whole. -1 has no unsigned reading.
  const Case cases[] = {
      {"1", 1, 1u},
      {"1.0", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
      {"-1", -1, std::nullopt},
      {"4294967295", std::nullopt, 4294967295u},
      {"4294967296", std::nullopt, std::nullopt},
      {"-2147483648", -2147483648, std::nullopt},
      {"-2147483649", std::nullopt, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse_json_strict(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(json_i32(*v), c.i32) << c.text;
    EXPECT_EQ(json_u32(*v), c.u32) << c.text;
  }
}

TEST(JsonWriters, PrettyCompactAndOrder) {
  OrderedJson o;
  o["zeta"] = 1;
  o["alpha"] = OrderedJson::object({{"b", true}});
  // Pretty output indents by two spaces and keeps OrderedJson's insertion order, while compact
  // output sorts Json keys and has no spaces.
  EXPECT_EQ(dump_pretty(o), "{\n  \"zeta\": 1,\n  \"alpha\": {\n    \"b\": true\n  }\n}");
  Json sorted = Json::parse(R"({"zeta": 1, "alpha": [1.5, 0.1, 100]})");
  EXPECT_EQ(dump_compact(sorted), R"({"alpha":[1.5,0.1,100],"zeta":1})");
  EXPECT_EQ(dump_pretty(Json::array()), "[]");
  // Ill-formed UTF-8 never makes a writer throw.
  EXPECT_NO_THROW(dump_compact(Json(std::string("\xFF"))));
}

TEST(Json, CountOcrBlocks) {
  // Sums the sizes of the "blocks" arrays and skips pages that aren't objects or whose blocks
  // aren't an array: 2 + 0 + 1 gives 3.
  auto pages = Json::parse(R"([{"blocks": [1, 2]}, {"blocks": "x"}, 3, {"blocks": []}, {"blocks": [{}]}])");
  EXPECT_EQ(count_ocr_blocks(pages), 3u);
  EXPECT_EQ(count_ocr_blocks(Json::object()), 0u);
}

}  // namespace
}  // namespace ornel
