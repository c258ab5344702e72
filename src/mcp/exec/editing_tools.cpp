// The page, annotation and form editing tools. Each checks its arguments (registering the
// image files they name), decides where the change goes, runs one editor operation and
// reports it: written to a new file, or made in the desktop window that shows the document.
#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "core/try.h"
#include "mcp/exec/arguments.h"
#include "mcp/exec/documents.h"
#include "mcp/exec/files.h"
#include "mcp/exec/tool_handlers.h"

namespace ornel::mcp {
namespace {

// A key whose value is JSON null counts as absent here, the same as a key the object does not
// have.
bool present(const Json& object, std::string_view key) { return !member(object, key).is_null(); }

// "pages" of remove, rotate and move: required, one page-range text.
std::expected<Json, std::string> operation_pages(const Json& item) {
  // Both steps must succeed: a missing or non-text "pages" and a range text that does not parse
  // each return their own message unchanged through TRY, before any JSON is built.
  auto text = TRY(required_str(item, "pages"));
  auto ranges = TRY(parse_page_ranges(text));
  return page_ranges_json(ranges);
}

// One page operation of pdf_edit_pages, rebuilt with the keys of its kind only.
std::expected<Json, std::string> page_operation(const Json& item, std::size_t i,
                                                CallContext& context) {
  // The index goes into every message so the caller can tell which entry of the list was refused.
  if (!item.is_object())
    return std::unexpected(fmt::format("operations[{}] must be an object.", i));
  auto op = TRY(required_str(item, "op"));

  // Each branch builds a new object from the keys its kind uses, so any other keys the client put
  // on the item are dropped before the editor sees it.
  if (op == "remove") {
    auto pages = TRY(operation_pages(item));
    return Json{{"op", "remove"}, {"pages", std::move(pages)}};
  }
  if (op == "rotate") {
    // json_i64 yields nothing for a missing or non-integer value, and that case is refused
    // together with zero and with any value that is not a multiple of 90.
    const auto degrees = json_i64(member(item, "degrees"));
    if (!degrees || *degrees == 0 || *degrees % 90 != 0) {
      return std::unexpected(fmt::format(
          "operations[{}]: degrees must be a multiple of 90 (90, 180, 270 or negative).", i));
    }
    auto pages = TRY(operation_pages(item));
    // The rotation is folded into 0 to 270: -90 % 360 is -90 in C++, plus 360 is 270, and 270 %
    // 360 is 270; 450 gives 90. A full turn such as 360 passes the check above and is sent as 0.
    return Json{
        {"op", "rotate"}, {"pages", std::move(pages)}, {"degrees", (*degrees % 360 + 360) % 360}};
  }
  if (op == "move") {
    auto pages = TRY(operation_pages(item));
    // "to" is checked by the same page_number_arg as "at" of insert_images, so both follow one
    // page-number rule.
    auto to = TRY(page_number_arg(item, "to"));
    return Json{{"op", "move"}, {"pages", std::move(pages)}, {"to", to}};
  }
  if (op == "insert_images") {
    const Json& images = member(item, "images");
    // An image list whose array_size is 0 is refused before any path is looked at.
    if (array_size(images) == 0) {
      return std::unexpected(
          fmt::format("operations[{}]: \"images\" must list at least one image.", i));
    }
    // Every entry is type-checked before any is registered, so a bad entry late in the list fails
    // before register_input has added any earlier path to the call's inputs.
    for (const Json& image : images) {
      if (!image.is_string()) {
        return std::unexpected(fmt::format("operations[{}]: image paths must be strings.", i));
      }
    }
    Json tokens = Json::array();
    for (const Json& image : images) {
      // Each path is authorized and recorded in the call context; the editor receives only the
      // returned token, never the path itself.
      tokens.push_back(TRY(register_input(context, image.get<std::string>())));
    }
    // Without "fit" the value is "page"; any other text than the two accepted values is refused.
    const std::string fit = arg_str(item, "fit").value_or("page");
    if (fit != "page" && fit != "image") {
      return std::unexpected(fmt::format("operations[{}]: fit must be \"page\" or \"image\".", i));
    }
    auto at = TRY(page_number_arg(item, "at"));
    return Json{{"op", "insert_images"}, {"images", std::move(tokens)}, {"at", at}, {"fit", fit}};
  }
  // An op outside the four names ends the whole call, with the accepted names in the message.
  return std::unexpected(fmt::format(
      "operations[{}]: unknown op \"{}\" (remove, rotate, move, insert_images).", i, op));
}

// The document is resolved first, every operation is checked and rebuilt, and only then is the
// output resolved and the single "editPages" operation run, so one bad entry stops the call before
// the editor is asked to change anything.
Task<ToolOutcome> pdf_edit_pages(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  const Json& listed = member(call.args, "operations");
  if (array_size(listed) == 0) {
    co_return std::unexpected(std::string("\"operations\" must list at least one operation."));
  }
  Json operations = Json::array();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // The first invalid operation ends the call with its message; later entries are not checked.
    operations.push_back(CO_TRY(page_operation(listed[i], i, call.context)));
  }
  // Output resolution comes after all image paths of insert_images were registered into the call
  // context.
  auto output = CO_TRY(resolve_output(call.args, call.context));

  Json arguments{{"input", *input},
                 {"operations", std::move(operations)},
                 {"password", password_arg(call.args)}};
  // An error from the editor is passed back unchanged, with no lines of its own.
  auto outcome = co_await run_operation(call, "editPages", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  std::vector<std::string> lines;
  // count_value reads the editor's page count for the summary line.
  lines.push_back(fmt::format("The new document has {} pages.",
                              count_value(member(outcome->value, "pageCount"))));
  co_return finish_change(call.context, *outcome, output, std::move(lines));
}

// The check of one annotation's type; none when it passes.
std::optional<std::string> annotation_problem(const Json& item, std::size_t i) {
  // A missing or non-text type becomes the empty text, which matches no branch and ends in the
  // unknown-type message.
  const std::string type = arg_str(item, "type").value_or("");
  // True when exactly one of the two keys is set: a highlight with both "text" and "rect", or with
  // neither, gives true == true or false == false and fails.
  const auto exactly_one = [&](std::string_view a, std::string_view b) {
    return present(item, a) != present(item, b);
  };
  if (type == "highlight") {
    if (!exactly_one("text", "rect")) {
      return fmt::format("annotations[{}]: a highlight needs either \"text\" or \"rect\".", i);
    }
  } else if (type == "stamp") {
    if (!exactly_one("text", "image_path")) {
      return fmt::format("annotations[{}]: a stamp needs either \"text\" or \"image_path\".", i);
    }
  } else if (type == "shape") {
    const std::string shape = arg_str(item, "shape").value_or("");
    // array_size counts the points; "points" is only counted here, not checked for its contents.
    const std::size_t points = array_size(member(item, "points"));
    bool ok = false;
    // The shape names are distinct, so at most one of these three tests sets ok; an unknown or
    // missing shape leaves ok false and gets the same message as a bad count, for example a line
    // with 3 points or ink with 1.
    if (shape == "rectangle" || shape == "ellipse") ok = present(item, "rect");
    if (shape == "line" || shape == "arrow") ok = points == 2;
    if (shape == "ink") ok = points >= 2;
    if (!ok) {
      return fmt::format(
          "annotations[{}]: rectangle and ellipse need \"rect\"; line and arrow need 2 "
          "\"points\"; ink needs 2 or more.",
          i);
    }
  } else if (type != "note" && type != "text") {
    return fmt::format("annotations[{}]: unknown type \"{}\".", i, type);
  }
  return std::nullopt;
}

// The editor's index is zero-based and the message shows it one-based: 4 becomes "5". A missing or
// non-integer index shows "0", and the largest 64-bit value, whose +1 would wrap to 0, is written
// out as 2^64 directly.
std::string annotation_number(const Json& index) {
  const auto n = json_u64(index);
  if (!n) return "0";
  if (*n == std::numeric_limits<std::uint64_t>::max()) return "18446744073709551616";
  return std::to_string(*n + 1);
}

Task<ToolOutcome> pdf_annotate(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  const Json& listed = member(call.args, "annotations");
  if (array_size(listed) == 0) {
    co_return std::unexpected(std::string("\"annotations\" must list at least one annotation."));
  }
  Json annotations = Json::array();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Json& item = listed[i];
    if (!item.is_object()) {
      co_return std::unexpected(fmt::format("annotations[{}] must be an object.", i));
    }
    // The page is only validated here; its value is dropped, and the item below is forwarded with
    // the page as the client sent it.
    if (auto page = page_number_arg(item, "page"); !page) {
      co_return std::unexpected(fmt::format("annotations[{}]: {}", i, page.error()));
    }
    if (auto problem = annotation_problem(item, i)) co_return std::unexpected(std::move(*problem));
    // Unlike the page operations, the whole item is copied, so keys this code does not know reach
    // the editor as they are.
    Json annotation = item;
    // An image path is authorized and swapped for its token under "image", so the editor never
    // receives the path text.
    if (const auto image = arg_str(item, "image_path")) {
      annotation["image"] = CO_TRY(register_input(call.context, *image));
      annotation.erase("image_path");
    }
    annotations.push_back(std::move(annotation));
  }
  auto output = CO_TRY(resolve_output(call.args, call.context));

  Json arguments{{"input", *input},
                 {"annotations", std::move(annotations)},
                 {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "annotate", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  const Json& reply = outcome->value;
  std::vector<std::string> lines;
  // "added" is reported first, then one line per entry of "failed"; a "failed" that is not an
  // array adds no lines.
  lines.push_back(fmt::format("{} annotations added.", count_value(member(reply, "added"))));
  if (const Json& failed = member(reply, "failed"); failed.is_array()) {
    for (const Json& item : failed) {
      lines.push_back(
          fmt::format("Annotation {} not added: {}", annotation_number(member(item, "index")),
                      value_to_owned_string(member(item, "reason")).value_or("unknown reason")));
    }
  }
  co_return finish_change(call.context, *outcome, output, std::move(lines));
}

Task<ToolOutcome> pdf_watermark(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  const auto text = arg_str(call.args, "text");
  const auto image_path = arg_str(call.args, "image_path");
  // Both set and neither set compare equal, so exactly one of text and image must be given.
  if (text.has_value() == image_path.has_value()) {
    co_return std::unexpected(std::string("Pass either \"text\" or \"image_path\"."));
  }
  // With a text watermark "image" stays JSON null, just as "text" below becomes null for an image
  // watermark, so the editor always receives both keys.
  Json image;
  if (image_path) {
    image = CO_TRY(register_input(call.context, *image_path));
  }
  auto output = CO_TRY(resolve_output(call.args, call.context));
  // "pages" is optional: pages_arg receives the empty optional when the argument is missing.
  auto pages = CO_TRY(pages_arg(arg_str(call.args, "pages")));

  // Any value that is not a JSON number, missing or text alike, falls back: opacity 0.3 and
  // rotation 45.
  const auto number_or = [&](std::string_view key, double fallback) {
    const Json& value = member(call.args, key);
    return value.is_number() ? value.get<double>() : fallback;
  };
  Json arguments{{"input", *input},
                 {"password", password_arg(call.args)},
                 {"text", text ? Json(*text) : Json()},
                 {"image", std::move(image)},
                 {"pages", std::move(pages)},
                 {"opacity", number_or("opacity", 0.3)},
                 {"rotation", number_or("rotation", 45.0)},
                 {"position", arg_str(call.args, "position").value_or("center")},
                 {"fontSize", member(call.args, "font_size")},
                 {"color", arg_str(call.args, "color").value_or("#808080")}};
  auto outcome = co_await run_operation(call, "watermark", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  std::vector<std::string> lines;
  lines.push_back(
      fmt::format("Watermark added to {} pages.", count_value(member(outcome->value, "pages"))));
  co_return finish_change(call.context, *outcome, output, std::move(lines));
}

// Each item is turned into text by item_text and the results joined with ", " on one line.
std::string joined_items(const Json& items) {
  std::vector<std::string> texts;
  for (const Json& item : items) texts.push_back(item_text(item));
  return join_lines(texts, ", ");
}

std::vector<std::string> fill_form_lines(const Json& reply) {
  // The count is the size of the "filled" array, not a number from the reply.
  std::vector<std::string> lines{
      fmt::format("{} fields filled.", array_size(member(reply, "filled")))};
  // The not-found and failed lines appear only when their lists are non-empty.
  if (const Json& not_found = member(reply, "notFound"); array_size(not_found) > 0) {
    lines.push_back(
        fmt::format("No field with these names (see pdf_get_form): {}", joined_items(not_found)));
  }
  if (const Json& failed = member(reply, "failed"); array_size(failed) > 0) {
    lines.push_back(fmt::format("Values not set: {}", joined_items(failed)));
  }
  // Pages that could not be flattened take precedence: the "flattened" line appears only when no
  // page was left unflattened.
  const auto not_flattened = page_list(member(reply, "notFlattened"));
  if (!not_flattened.empty()) {
    lines.push_back(fmt::format("Pages {} could not be flattened and keep their fields.",
                                page_list_text(not_flattened)));
  } else if (is_true(member(reply, "flattened"))) {
    lines.push_back("The fields were flattened into the page content.");
  }
  return lines;
}

Task<ToolOutcome> pdf_fill_form(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  const Json& values = member(call.args, "values");
  // A non-object or an object with no field is refused before the output is resolved.
  if (!values.is_object() || values.empty()) {
    co_return std::unexpected(
        std::string("\"values\" must be an object { field name: value } with at least one field."));
  }
  auto output = CO_TRY(resolve_output(call.args, call.context));

  Json arguments{{"input", *input},
                 {"values", values},
                 {"flatten", flag_arg(call.args, "flatten", false)},
                 {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "fillForm", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  std::vector<std::string> tool_lines = fill_form_lines(outcome->value);
  // When the change was made in the desktop window, no output file is passed on, even if
  // resolve_output gave one.
  if (outcome->window_info)
    co_return finish_change(call.context, *outcome, std::nullopt, tool_lines);

  // The file is optional only when nothing was filled: a reply that filled fields but
  // brought no file lost the change, and that is a failure.
  const bool filled = array_size(member(outcome->value, "filled")) > 0;
  const bool has_file = outcome->outputs.contains("pdf");
  // With nothing filled, a file is still written when the reply brought a "pdf" and an output was
  // resolved; otherwise, for example 0 filled and no output, the reply is reported without
  // writing.
  if (filled || (has_file && output))
    co_return finish_change(call.context, *outcome, output, tool_lines);
  std::vector<std::string> lines;
  lines.push_back("No field was filled, so no file was written.");
  lines.insert(lines.end(), tool_lines.begin(), tool_lines.end());
  // tool_result is used instead of finish_change, so nothing is written on this path.
  co_return tool_result(lines, outcome->value);
}

Task<ToolOutcome> pdf_reply_comment(ToolCall call) {
  auto input = co_await resolve_document(call);
  if (!input) co_return std::unexpected(std::move(input.error()));
  // json_u64 accepts any non-negative integer, including 0; negative, fractional or missing values
  // are refused.
  const auto index = json_u64(member(call.args, "index"));
  if (!index) {
    co_return std::unexpected(
        std::string("\"index\" must be the index of a comment, from pdf_get_comments."));
  }
  auto output = CO_TRY(resolve_output(call.args, call.context));
  auto page = CO_TRY(page_number_arg(call.args, "page"));
  auto text = CO_TRY(required_str(call.args, "text"));

  Json arguments{{"input", *input},
                 {"page", page},
                 {"index", *index},
                 {"text", text},
                 {"author", arg_str(call.args, "author").value_or("Ornel MCP")},
                 {"password", password_arg(call.args)}};
  auto outcome = co_await run_operation(call, "replyComment", std::move(arguments));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  std::vector<std::string> lines;
  lines.push_back(
      fmt::format("Reply added on page {}.", count_value(member(outcome->value, "page"))));
  co_return finish_change(call.context, *outcome, output, std::move(lines));
}

// The size 5 is written by hand and has to match the number of rows listed.
constexpr std::array<ToolHandlerRow, 5> kEditingTools = {{
    {"pdf_edit_pages", pdf_edit_pages},
    {"pdf_annotate", pdf_annotate},
    {"pdf_watermark", pdf_watermark},
    {"pdf_fill_form", pdf_fill_form},
    {"pdf_reply_comment", pdf_reply_comment},
}};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const ToolHandlerRow> editing_tool_handlers() { return kEditingTools; }

}  // namespace ornel::mcp
