// The page rendering tools: PNG pictures of pages returned inline as image content, and
// optionally saved as files.
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/files.h"
#include "mcp/exec/tool_handlers.h"

namespace ornel::mcp {
namespace {

constexpr std::uint64_t kMinDpi = 18;
constexpr std::uint64_t kMaxDpi = 300;

// A JSON integer of 0 or more is taken (and must be in range); anything else is the default.
std::expected<std::uint64_t, std::string> dpi_arg(const Json& args, std::uint64_t fallback) {
  const std::uint64_t dpi = json_u64(member(args, "dpi")).value_or(fallback);
  if (dpi < kMinDpi || dpi > kMaxDpi) {
    return std::unexpected(std::string("dpi must be between 18 and 300."));
  }
  return dpi;
}

Task<ToolOutcome> pdf_render_page(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto page = page_number_arg(call.args, "page");
  if (!page) co_return std::unexpected(std::move(page.error()));
  auto dpi = dpi_arg(call.args, 96);
  if (!dpi) co_return std::unexpected(std::move(dpi.error()));
  std::optional<CheckedOutput> output;
  if (const auto path = arg_str(call.args, "output_path")) {
    auto checked = check_output_path(call.context, *path, flag_arg(call.args, "overwrite", false));
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    output = std::move(*checked);
  }

  Json arguments{
      {"input", *input}, {"page", *page}, {"dpi", *dpi}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "renderPage", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  auto png = take_output(outcome->outputs, "png");
  if (!png) co_return std::unexpected(std::move(png.error()));

  const Json& reply = outcome->value;
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Page {} at {} dpi: {} x {} pixels.", *page, *dpi,
                              count_value(member(reply, "width")),
                              count_value(member(reply, "height"))));
  if (is_true(member(reply, "downscaled"))) {
    lines.push_back("The image was reduced to stay within 4096 x 4096 pixels.");
  }
  if (output) {
    auto created = write_output(*output, *png);
    if (!created) co_return std::unexpected(std::move(created.error()));
    lines.push_back(std::move(*created));
  }
  ToolResult result = tool_result(lines);
  result.content.push_back(image_content(*png));
  co_return result;
}

struct PageEntry {
  std::uint64_t page = 0;
  std::string file;
};

Task<ToolOutcome> pdf_render_pages(ToolCall call) {
  auto path = required_str(call.args, "path");
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto input = register_input(call.context, *path);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto dpi = dpi_arg(call.args, 50);
  if (!dpi) co_return std::unexpected(std::move(dpi.error()));
  auto pages = pages_arg(arg_str(call.args, "pages"));
  if (!pages) co_return std::unexpected(std::move(pages.error()));

  Json arguments{
      {"input", *input}, {"pages", *pages}, {"dpi", *dpi}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "renderPages", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));

  std::vector<PageEntry> entries;
  if (const Json& listed = member(outcome->value, "pages"); listed.is_array()) {
    for (const Json& entry : listed) {
      entries.push_back({count_value(member(entry, "page")),
                         value_to_owned_string(member(entry, "file")).value_or("")});
    }
  }

  // The page files are named from the reply, so they are checked now, all of them before
  // the first write; a page listed twice would write one file twice.
  std::vector<CheckedOutput> targets;
  if (const auto folder = arg_str(call.args, "output_dir")) {
    const std::string stem = input_stem(call.context);
    const bool overwrite = flag_arg(call.args, "overwrite", false);
    for (const PageEntry& entry : entries) {
      auto checked = check_output_in_dir(
          call.context, *folder, fmt::format("{}-page-{}.png", stem, entry.page), overwrite);
      if (!checked) co_return std::unexpected(std::move(checked.error()));
      targets.push_back(std::move(*checked));
    }
    if (auto distinct = check_distinct_outputs(targets); !distinct) {
      co_return std::unexpected(std::move(distinct.error()));
    }
  }

  std::vector<std::string> summary{fmt::format("{} pages at {} dpi.", entries.size(), *dpi)};
  Json items = Json::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto png = take_output(outcome->outputs, entries[i].file);
    if (!png) co_return std::unexpected(std::move(png.error()));
    if (!targets.empty()) {
      auto created = write_output(targets[i], *png);
      if (!created) co_return std::unexpected(std::move(created.error()));
      summary.push_back(std::move(*created));
    }
    items.push_back(text_content(fmt::format("Page {}:", entries[i].page)));
    items.push_back(image_content(*png));
  }
  ToolResult result = tool_result(summary);
  for (Json& item : items) result.content.push_back(std::move(item));
  co_return result;
}

constexpr std::array<ToolHandlerRow, 2> kRenderingTools = {{
    {"pdf_render_page", pdf_render_page},
    {"pdf_render_pages", pdf_render_pages},
}};

}  // namespace

std::span<const ToolHandlerRow> rendering_tool_handlers() { return kRenderingTools; }

}  // namespace ornel::mcp
