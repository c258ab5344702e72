// Which tools `tools/list` offers for an announced set of operations.
#include <gtest/gtest.h>

#include "mcp/tool_filter.h"
#include "mcp_fakes.h"

namespace ornel::mcp {
namespace {

// Maps each tool's JSON to its name, keeping the order list_tools returned.
std::vector<std::string> names(const std::vector<Json>& tools) {
  std::vector<std::string> out;
  for (const Json& t : tools) out.emplace_back(tool_name(t));
  return out;
}

TEST(McpToolFilter, KeepsTheToolsTheOperationsCanRun) {
  testing::FakeCatalogue catalogue;
  std::vector<std::string> every;
  // Collects every operation from TOOL_OPERATIONS, to stand for a client that announces all of
  // them.
  for (const ToolOperation& row : TOOL_OPERATIONS) every.emplace_back(row.operation);
  // These three tools appear for any announced list, because they need no operation.
  const std::vector<std::string> always = {"pdf_show", "pdf_current_document",
                                           "pdf_duplicate_current"};

  // std::nullopt means no list was announced, so all 40 tools are offered. Announcing every
  // operation gives the same 40.
  EXPECT_EQ(list_tools(catalogue, std::nullopt, {}).size(), 40U);
  EXPECT_EQ(list_tools(catalogue, every, {}).size(), 40U);
  EXPECT_EQ(names(list_tools(catalogue, std::vector<std::string>{}, {})), always);
  // Names are matched case-sensitively: "Info" and "GETTEXT" keep nothing, while "info" and
  // "getText" do in the test below.
  EXPECT_EQ(names(list_tools(catalogue, std::vector<std::string>{"Info", "GETTEXT"}, {})), always);

  // The unknown "x" is ignored. Tools that need an operation come first, in this order, and the
  // three constant tools follow.
  auto partial = names(
      list_tools(catalogue, std::vector<std::string>{"detectEntities", "markEntities", "x"}, {}));
  EXPECT_EQ(partial,
            (std::vector<std::string>{"pdf_detect_entities", "pdf_mark_entities", "pdf_show",
                                      "pdf_current_document", "pdf_duplicate_current"}));
  // The duplicate "detectEntities" changes nothing. The count is 3 single-operation tools, plus
  // pdf_anonymize (which needs all three), plus the 3 constant tools, which makes 7.
  auto anonymize = names(list_tools(catalogue,
                                    std::vector<std::string>{"applyRedaction", "markEntities",
                                                             "detectEntities", "detectEntities"},
                                    {}));
  EXPECT_NE(std::find(anonymize.begin(), anonymize.end(), "pdf_anonymize"), anonymize.end());
  EXPECT_EQ(anonymize.size(), 3U + 1U + 3U);
}

TEST(McpToolFilter, EntityTypesReachTheCatalogueWhetherOrNotToolsStay) {
  testing::FakeCatalogue catalogue;
  auto tools = list_tools(catalogue, std::vector<std::string>{"info"}, {"PERSON", "IBAN"});
  // Four tools: the one for "info" and the three constant tools. The entity types still reach the
  // first tool's schema enum.
  ASSERT_EQ(tools.size(), 4U);
  EXPECT_EQ(tools[0]["inputSchema"]["properties"]["types"]["items"]["enum"],
            Json::array({"PERSON", "IBAN"}));
  // tool_operation maps a tool to the operation it needs; a tool that needs none gives
  // std::nullopt.
  EXPECT_EQ(tool_operation("pdf_to_md"), "toMarkdown");
  EXPECT_EQ(tool_operation("pdf_show"), std::nullopt);
}

}  // namespace
}  // namespace ornel::mcp

namespace ornel::mcp {
namespace {

TEST(BuiltinCatalogueFilter, AnnouncedOperationsPickTheRealTools) {
  const BuiltinCatalogue catalogue;
  // The real catalogue gives the same 40 tools as the fake when nothing is announced.
  EXPECT_EQ(list_tools(catalogue, std::nullopt, {}).size(), 40u);
  const std::vector<std::string> ops = {"info", "getText", "detectEntities", "markEntities"};
  std::vector<std::string> names;
  for (const Json& t : list_tools(catalogue, ops, {})) names.emplace_back(tool_name(t));
  // The three tools needing no operation stay; pdf_anonymize needs applyRedaction too.
  EXPECT_EQ(names.size(), 7u);
  for (const char* n : {"pdf_info", "pdf_get_text", "pdf_detect_entities", "pdf_mark_entities", "pdf_show",
                        "pdf_current_document", "pdf_duplicate_current"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  }
}

}  // namespace
}  // namespace ornel::mcp
