// The page rendering tools: PNG pictures of pages returned inline as image content, and
// optionally saved as files.
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/files.h"
#include "mcp/exec/tool_handlers.h"

namespace ornel::mcp {
namespace {

// Both bounds are inclusive. The error message in dpi_arg spells out 18 and 300, so changing
// either constant means changing that message too.
constexpr std::uint64_t kMinDpi = 18;
constexpr std::uint64_t kMaxDpi = 300;

// A JSON integer of 0 or more is taken (and must be in range); anything else is the default.
std::expected<std::uint64_t, std::string> dpi_arg(const Json& args, std::uint64_t fallback) {
  // The fallback also goes through the range check, so a caller's default must lie within 18 to
  // 300. For example, dpi 12 is rejected, 300 is accepted, and a value that json_u64 does not read
  // gives the fallback.
  const std::uint64_t dpi = json_u64(member(args, "dpi")).value_or(fallback);
  if (dpi < kMinDpi || dpi > kMaxDpi) {
    return std::unexpected(std::string("dpi must be between 18 and 300."));
  }
  return dpi;
}

// Checks document, page, dpi and the output path in that order, all before rendering, so a bad
// output path fails before the editor does any work.
Task<ToolOutcome> pdf_render_page(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  auto page = CO_TRY(page_number_arg(call.args, "page"));
  auto dpi = CO_TRY(dpi_arg(call.args, 96));
  std::optional<CheckedOutput> output;
  if (const auto path = arg_str(call.args, "output_path")) {
    const bool overwrite = flag_arg(call.args, "overwrite", false);
    // The path is only checked here; the file is written after the render has succeeded.
    output = CO_TRY(check_output_path(call.context, *path, overwrite));
  }

  Json arguments{
      {"input", *input}, {"page", page}, {"dpi", dpi}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "renderPage", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  // The PNG bytes are taken from the operation's outputs under the key "png"; if they cannot be
  // taken, the tool fails with no answer lines.
  auto png = CO_TRY(take_output(outcome->outputs, "png"));

  const Json& reply = outcome->value;
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Page {} at {} dpi: {} x {} pixels.", page, dpi,
                              count_value(member(reply, "width")),
                              count_value(member(reply, "height"))));
  // The pixel size in the line above is read from the reply, so when downscaled is true it is the
  // size after reduction, not the size the dpi asks for.
  if (is_true(member(reply, "downscaled"))) {
    lines.push_back("The image was reduced to stay within 4096 x 4096 pixels.");
  }
  if (output) {
    // The line returned by write_output joins the answer; a write error fails the whole call even
    // though the render succeeded.
    lines.push_back(CO_TRY(write_output(*output, png)));
  }
  ToolResult result = tool_result(lines);
  // The image always comes after the text content, whether or not a file was written.
  result.content.push_back(image_content(png));
  co_return result;
}

// One rendered page: its number and the key under which the reply lists its PNG among the outputs.
struct PageEntry {
  std::uint64_t page = 0;
  std::string file;
};

// Takes a required path and registers it with register_input instead of using resolve_document,
// and defaults to 50 dpi where pdf_render_page uses 96.
Task<ToolOutcome> pdf_render_pages(ToolCall call) {
  auto path = CO_TRY(required_str(call.args, "path"));
  auto input = CO_TRY(register_input(call.context, path));
  auto dpi = CO_TRY(dpi_arg(call.args, 50));
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));

  Json arguments{
      {"input", input}, {"pages", pages}, {"dpi", dpi}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "renderPages", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));

  std::vector<PageEntry> entries;
  if (const Json& listed = member(outcome->value, "pages"); listed.is_array()) {
    for (const Json& entry : listed) {
      // A missing file name becomes the empty string, so the entry is kept and it is the output
      // lookup in the loop below that decides whether it is usable.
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
      auto checked = CO_TRY(check_output_in_dir(
          call.context, *folder, fmt::format("{}-page-{}.png", stem, entry.page), overwrite));
      targets.push_back(std::move(checked));
    }
    CO_TRY(check_distinct_outputs(targets));
  }

  // The count is the number of entries the reply listed, not the number of pages asked for.
  std::vector<std::string> summary{fmt::format("{} pages at {} dpi.", entries.size(), dpi)};
  Json items = Json::array();
  // targets[i] belongs to entries[i], because targets is filled in entry order, one per entry, or
  // is left empty when no output_dir was given.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Outputs are taken and written one page at a time, so if a later page fails, the files of
    // earlier pages are already on disk.
    auto png = CO_TRY(take_output(outcome->outputs, entries[i].file));
    if (!targets.empty()) {
      summary.push_back(CO_TRY(write_output(targets[i], png)));
    }
    // Each image is preceded by a "Page N:" text item so the pages can be told apart.
    items.push_back(text_content(fmt::format("Page {}:", entries[i].page)));
    items.push_back(image_content(png));
  }
  ToolResult result = tool_result(summary);
  // The summary lines come first, then the label and image pairs in page order.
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
