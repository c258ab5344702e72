// The tools that make new files out of files named by path: merge, split, images to PDF,
// compression and the conversions to Word, Markdown and Excel. Their inputs are always
// files (never the document on screen), so they always run in the hidden editor.
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/exec/answer_lines.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/files.h"
#include "mcp/exec/tool_handlers.h"
#include "mcp/exec/untrusted_content.h"

namespace ornel::mcp {
namespace {

// The limit counts Unicode scalar values through scalar_count, not bytes; longer Markdown, or any
// Markdown with an output_path, goes to a file instead of the answer.
constexpr std::size_t kInlineMarkdownLimit = 20000;

// "output_path" (required), "overwrite", then the path checks.
std::expected<CheckedOutput, std::string> required_output(const ToolCall& call) {
  // overwrite defaults to false, so an existing file is refused unless the caller asks for
  // replacement.
  auto path = TRY(required_str(call.args, "output_path"));
  return check_output_path(call.context, path, flag_arg(call.args, "overwrite", false));
}

// "path" (required), registered as the call's input.
std::expected<std::string, std::string> input_file(ToolCall& call) {
  // The path stays in the call context under the token; callers pass the token to the editor.
  auto path = TRY(required_str(call.args, "path"));
  return register_input(call.context, path);
}

// Takes the named output and writes it; the "Created" line.
std::expected<std::string, std::string> write_taken(EditorOutcome& outcome, std::string_view name,
                                                    const CheckedOutput& output) {
  // take_output removes the entry, so taking the same name a second time fails with the "finished
  // without producing" message.
  auto bytes = TRY(take_output(outcome.outputs, name));
  return write_output(output, bytes);
}

// Each input carries its own pages and password, so one merge can take page subsets of several
// differently protected files.
Task<ToolOutcome> pdf_merge(ToolCall call) {
  const Json& listed = member(call.args, "inputs");
  if (array_size(listed) == 0) {
    co_return std::unexpected(std::string("\"inputs\" must list at least one PDF."));
  }
  Json inputs = Json::array();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Json& item = listed[i];
    if (!item.is_object()) {
      co_return std::unexpected(fmt::format("inputs[{}] must be an object with \"path\".", i));
    }
    auto path = CO_TRY(required_str(item, "path"));
    // Tokens follow the list order, in0, in1 and so on, since each registration takes the current
    // size of the inputs map.
    auto token = CO_TRY(register_input(call.context, path));
    auto pages = CO_TRY(pages_arg(arg_str(item, "pages")));
    inputs.push_back(
        Json{{"input", token}, {"pages", std::move(pages)}, {"password", password_arg(item)}});
  }
  // The output is checked only after every input is registered, because check_output_path compares
  // the target with each registered input and refuses to overwrite any of them.
  auto output = CO_TRY(required_output(call));

  Json arguments{{"inputs", std::move(inputs)}};
  auto outcome = co_await run_operation(call, "merge", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  auto created = CO_TRY(write_taken(*outcome, "pdf", output));
  const Json& reply = outcome->value;
  std::vector<std::string> lines{
      std::move(created),
      fmt::format("{} pages in total.", count_value(member(reply, "pageCount")))};
  // The bookmarks line is added only when the reply sets "bookmarksKept" to true.
  if (is_true(member(reply, "bookmarksKept"))) {
    lines.push_back("The bookmarks of the inputs were kept.");
  }
  co_return tool_result(lines, reply);
}

// One item of "ranges": a single page range.
std::expected<Json, std::string> split_range(const Json& item, std::size_t i) {
  // Each item must be a text; numbers and objects are refused with the index.
  if (!item.is_string()) {
    return std::unexpected(fmt::format("ranges[{}] must be a string like \"1-3\".", i));
  }
  const std::string text = item.get<std::string>();
  auto ranges = TRY(parse_page_ranges(text));
  // An item like "1-3,5" parses to two ranges and is refused, because each item becomes exactly
  // one output file.
  if (ranges.size() > 1) {
    return std::unexpected(fmt::format(
        "ranges[{}] \"{}\" must be a single range: one file is made for each item.", i, text));
  }
  return page_range_json(ranges.front());
}

Task<ToolOutcome> pdf_split(ToolCall call) {
  // The input is registered first so it gets token in0, which input_stem looks up for the default
  // name below.
  auto input = CO_TRY(input_file(call));
  const Json& listed = member(call.args, "ranges");
  if (array_size(listed) == 0) {
    co_return std::unexpected(std::string("\"ranges\" must list at least one page range."));
  }
  Json ranges = Json::array();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    auto range = CO_TRY(split_range(listed[i], i));
    ranges.push_back(std::move(range));
  }
  auto folder = CO_TRY(required_str(call.args, "output_dir"));
  // Without "name", a file /d/report.pdf gives the base "report".
  const std::string base = arg_str(call.args, "name").value_or(input_stem(call.context));
  const bool overwrite = flag_arg(call.args, "overwrite", false);
  // The folder is checked through a probe file name, with overwrite allowed so an existing
  // probe-named file does not fail, before the editor runs; the real file names come only from the
  // reply.
  CO_TRY(check_output_in_dir(call.context, folder, kOutputDirProbe, true));

  Json arguments{{"input", input}, {"password", password_arg(call.args)}, {"ranges", ranges}};
  auto outcome = co_await run_operation(call, "split", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;
  // A reply without a "parts" array is treated as no parts: nothing is written and no lines are
  // returned.
  const Json parts = member(reply, "parts").is_array() ? member(reply, "parts") : Json::array();

  // The part files are named from the reply. Every target is checked, and every part's
  // bytes taken, before the first write; then the parts are written as one set, so that a
  // failure leaves none of them behind.
  std::vector<CheckedOutput> targets;
  for (const Json& part : parts) {
    // With base "report" and a part of pages 1 to 3, the file is "report-1-3.pdf".
    const std::string name = fmt::format("{}-{}-{}.pdf", base, count_value(member(part, "first")),
                                         count_value(member(part, "last")));
    auto target = CO_TRY(check_output_in_dir(call.context, folder, name, overwrite));
    targets.push_back(std::move(target));
  }
  // Two parts with the same first and last page would get one name; that is refused before
  // anything is written.
  CO_TRY(check_distinct_outputs(targets));
  std::vector<std::vector<std::uint8_t>> files;
  for (const Json& part : parts) {
    auto bytes = CO_TRY(
        take_output(outcome->outputs, value_to_owned_string(member(part, "file")).value_or("")));
    files.push_back(std::move(bytes));
  }
  // write_outputs returns one "Created" line per file, in the order of targets, which follows
  // parts.
  auto created = CO_TRY(write_outputs(targets, files));

  std::vector<std::string> lines;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // created[i] and parts[i] line up because both follow the order of parts; the page numbers are
    // shown as the reply's JSON.
    lines.push_back(fmt::format("{} Pages {}-{}.", (created)[i],
                                dump_compact(member(parts[i], "first")),
                                dump_compact(member(parts[i], "last"))));
  }
  co_return tool_result(lines, reply);
}

Task<ToolOutcome> images_to_pdf(ToolCall call) {
  const Json& listed = member(call.args, "images");
  if (array_size(listed) == 0) {
    co_return std::unexpected(std::string("\"images\" must list at least one image."));
  }
  Json images = Json::array();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!listed[i].is_string()) {
      co_return std::unexpected(fmt::format("images[{}] must be a path.", i));
    }
    auto token = CO_TRY(register_input(call.context, listed[i].get<std::string>()));
    images.push_back(std::move(token));
  }
  // fit is checked after the images were registered; a bad fit still ends the call before the
  // editor runs.
  const std::string fit = arg_str(call.args, "fit").value_or("page");
  if (fit != "page" && fit != "image") {
    co_return std::unexpected(std::string("fit must be \"page\" or \"image\"."));
  }
  auto output = CO_TRY(required_output(call));

  Json arguments{{"fit", fit}, {"images", std::move(images)}};
  auto outcome = co_await run_operation(call, "imagesToPdf", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  auto created = CO_TRY(write_taken(*outcome, "pdf", output));
  co_return tool_result(
      {std::move(created),
       fmt::format("{} pages.", count_value(member(outcome->value, "pageCount")))},
      outcome->value);
}

Task<ToolOutcome> pdf_compress(ToolCall call) {
  auto input = CO_TRY(input_file(call));
  const std::string profile = arg_str(call.args, "profile").value_or("balanced");
  // Without "profile" the value is "balanced"; only the three listed names are accepted.
  if (profile != "lossless" && profile != "balanced" && profile != "aggressive") {
    co_return std::unexpected(std::string("profile must be lossless, balanced or aggressive."));
  }
  auto output = CO_TRY(required_output(call));

  Json arguments{{"input", input}, {"password", password_arg(call.args)}, {"profile", profile}};
  auto outcome = co_await run_operation(call, "compress", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  auto created = CO_TRY(write_taken(*outcome, "pdf", output));
  const Json& reply = outcome->value;
  const Json& saved = member(reply, "saved");
  std::vector<std::string> lines{
      std::move(created), fmt::format("From {} to {} ({}% smaller).",
                                      human_size(count_value(member(reply, "originalSize"))),
                                      human_size(count_value(member(reply, "compressedSize"))),
                                      saved.is_number() ? saved.get<double>() : 0.0)};
  if (is_true(member(reply, "encryptionRemoved"))) {
    lines.push_back("The output is not encrypted (the input was).");
  }
  co_return tool_result(lines, reply);
}

Task<ToolOutcome> pdf_to_docx(ToolCall call) {
  // The input is registered before required_output so the output check can refuse a target equal
  // to the input.
  auto input = CO_TRY(input_file(call));
  auto output = CO_TRY(required_output(call));
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));

  Json arguments{
      {"input", input}, {"pages", std::move(pages)}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "toDocx", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  auto created = CO_TRY(write_taken(*outcome, "docx", output));
  co_return tool_result(
      {std::move(created),
       fmt::format("{} pages converted.", count_value(member(outcome->value, "pages")))},
      outcome->value);
}

// Unicode scalar values of UTF-8 text: the bytes that start a character.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  // A byte starts a character unless its top two bits are 10: "é" is C3 A9, where C3 is counted
  // and A9 is not, giving 1.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

Task<ToolOutcome> pdf_to_md(ToolCall call) {
  auto input = CO_TRY(input_file(call));
  std::optional<CheckedOutput> output;
  // output_path is optional here; without it the Markdown may be returned inline.
  if (const auto path = arg_str(call.args, "output_path")) {
    const bool overwrite = flag_arg(call.args, "overwrite", false);
    output = CO_TRY(check_output_path(call.context, *path, overwrite));
  }
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));

  Json arguments{
      {"input", input}, {"pages", std::move(pages)}, {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "toMarkdown", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;
  const std::string markdown = value_to_owned_string(member(reply, "markdown")).value_or("");

  std::vector<std::string> lines;
  const auto empty = page_list(member(reply, "emptyPages"));
  if (!empty.empty()) {
    lines.push_back(
        fmt::format("Pages {} have no text (scanned?) and were skipped: run pdf_ocr first.",
                    page_list_text(empty)));
  }
  // reply_notice adds its line only when it returns one.
  if (auto notice = reply_notice(reply)) lines.push_back(std::move(*notice));

  // Short Markdown without an output_path is returned inside a sealed untrusted block and nothing
  // is written.
  if (!output && scalar_count(markdown) <= kInlineMarkdownLimit) {
    lines.push_back(sealed_untrusted_block("MARKDOWN", markdown));
    co_return tool_result(lines);
  }
  if (!output) {
    // Too long to return: the ".md" sibling of the PDF, never over an existing file.
    fs::path sibling = call.context.inputs.at(input);
    sibling.replace_extension("md");
    // Overwrite is false, so an existing .md next to the PDF makes this fail, and the message asks
    // for an output_path.
    auto checked = check_output_path(call.context, display_path(sibling), false);
    if (!checked) {
      co_return std::unexpected(fmt::format(
          "The Markdown is too long to return inline and it cannot be written next to the PDF: "
          "{} Pass output_path.",
          checked.error()));
    }
    output = std::move(*checked);
  }
  // The text overload of write_output passes the characters as bytes.
  auto created = CO_TRY(write_output(*output, markdown));
  lines.push_back(std::move(created));
  co_return tool_result(lines);
}

Task<ToolOutcome> pdf_extract_roi_xlsx(ToolCall call) {
  auto input = CO_TRY(input_file(call));
  const Json& rect = member(call.args, "rect");
  // Only the type of "rect" is checked; its contents are forwarded as given.
  if (!rect.is_object()) co_return std::unexpected(missing_argument("rect"));
  auto output = CO_TRY(required_output(call));
  auto page = CO_TRY(page_number_arg(call.args, "page"));

  // "header" defaults to true, "deep" and "reocr" to false.
  Json arguments{{"deep", flag_arg(call.args, "deep", false)},
                 {"header", flag_arg(call.args, "header", true)},
                 {"input", input},
                 {"page", page},
                 {"password", password_arg(call.args)},
                 {"rect", rect},
                 {"reocr", flag_arg(call.args, "reocr", false)}};
  auto outcome = co_await run_operation(call, "extractTable", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  auto created = CO_TRY(write_taken(*outcome, "xlsx", output));
  const Json& reply = outcome->value;
  std::vector<std::string> lines{
      std::move(created),
      fmt::format("{} rows in {} sheets{}.", count_value(member(reply, "rows")),
                  count_value(member(reply, "sheets")),
                  is_true(member(reply, "ocr")) ? ", read with local OCR" : "")};
  // A notice from the reply takes precedence; only without one is the confidence checked.
  if (auto notice = reply_notice(reply)) {
    lines.push_back(std::move(*notice));
  } else if (const Json& confidence = member(reply, "confidence"); confidence.is_number()) {
    // The single confidence and its page are wrapped in a one-entry array, the form
    // ocr_confidence_warning reads.
    Json entry = Json::object();
    entry["confidence"] = confidence;
    entry["page"] = member(reply, "page");
    Json region = Json::array();
    region.push_back(std::move(entry));
    if (auto warning = ocr_confidence_warning(region)) lines.push_back(std::move(*warning));
  }
  // Each note text from the reply becomes its own line after the summary.
  for (std::string& note : string_items(member(reply, "notes"))) lines.push_back(std::move(note));
  co_return tool_result(lines, reply);
}

// The size 7 is written by hand and has to match the number of rows listed.
constexpr std::array<ToolHandlerRow, 7> kFileTools = {{
    {"pdf_merge", pdf_merge},
    {"pdf_split", pdf_split},
    {"images_to_pdf", images_to_pdf},
    {"pdf_compress", pdf_compress},
    {"pdf_to_docx", pdf_to_docx},
    {"pdf_to_md", pdf_to_md},
    {"pdf_extract_roi_xlsx", pdf_extract_roi_xlsx},
}};

}  // namespace

std::span<const ToolHandlerRow> file_tool_handlers() { return kFileTools; }

}  // namespace ornel::mcp
