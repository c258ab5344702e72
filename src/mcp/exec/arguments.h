// The readers every tool reads its arguments and the editor's replies with, and the
// page-range syntax of the `pages` arguments.
//
// Argument readers only read: a key of another JSON type than asked for counts as absent
// (no conversion: "3" is not a number, "true" is not a boolean). A reader that fails gives
// the text the tool returns. Reply readers never fail: a missing member, or one of
// another kind, counts as its default.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace ornel::mcp {

// ---- texts ----

// Without leading and trailing Unicode white space.
std::string_view trim_text(std::string_view text);
bool is_blank(std::string_view text);

// ---- argument readers ----

// The key's text when it holds a JSON string, exactly as given (an empty one included).
std::optional<std::string> arg_str(const Json& args, std::string_view key);

// The key's text exactly as given (untrimmed); "Missing argument \"{key}\"." when it is
// absent, not a string or blank.
std::expected<std::string, std::string> required_str(const Json& args, std::string_view key);
std::string missing_argument(std::string_view key);

// The JSON boolean's value; `fallback` for anything else.
bool flag_arg(const Json& args, std::string_view key, bool fallback);

// What the editor receives under "password": the string as given, or null.
Json password_arg(const Json& args);

// A JSON integer (no fraction, no exponent) from 1 to 2^64-1; otherwise
// "\"{key}\" must be a page number, 1-based.".
std::expected<std::uint64_t, std::string> page_number_arg(const Json& args, std::string_view key);
std::string page_number_error(std::string_view key);

// One item of a page-range text; `last` absent means to the end of the document.
struct PageRange {
  std::uint32_t first = 1;
  std::optional<std::uint32_t> last;
  bool operator==(const PageRange&) const = default;
};

// "1-3,5,8-": comma-separated items, each n, n-m or n-, pages 1 to 2^32-1, blanks around
// every part allowed, order and repeats kept.
std::expected<std::vector<PageRange>, std::string> parse_page_ranges(std::string_view text);

// [[first, last], ...] with null for an open end.
Json page_ranges_json(std::span<const PageRange> ranges);
Json page_range_json(const PageRange& range);

// What the editor receives under "pages": null without a text (every page), otherwise the
// ranges. Tools pass arg_str(args, "pages").
std::expected<Json, std::string> pages_arg(const std::optional<std::string>& text);

inline constexpr std::array<std::string_view, 6> OCR_LANGUAGES{"ita", "eng", "deu",
                                                               "fra", "spa", "por"};

// "language" (default "ita"): codes of OCR_LANGUAGES joined by "+", returned unchanged.
std::expected<std::string, std::string> ocr_language_arg(const Json& args);

// ---- reply readers ----

// The member, or null when the value is not an object or has no such member.
const Json& member(const Json& value, std::string_view key);

// A JSON integer of at least 0 (64 bits), else 0.
std::uint64_t count_value(const Json& value);

// Only JSON true.
bool is_true(const Json& value);

// The number of elements of an array, else 0.
std::size_t array_size(const Json& value);

// The text of a JSON string; none for every other kind.
std::optional<std::string> value_to_owned_string(const Json& value);

// A string as it is, anything else as its compact JSON.
std::string item_text(const Json& value);

// The page of one element: a JSON integer of at least 0, or an object whose "page" is one.
std::optional<std::uint64_t> page_number_of(const Json& element);

// The pages of an array, in order, elements without a page skipped; any other value gives
// none. Numbers keep all 64 bits.
std::vector<std::uint64_t> page_list(const Json& value);

// "", "7", "1 and 4", "1, 4 and 9".
std::string page_list_text(std::span<const std::uint64_t> pages);
std::string and_list(std::span<const std::string> items);

// The reply's "notice" when it is a string that is not blank, untrimmed.
std::optional<std::string> reply_notice(const Json& reply);

std::string join_lines(std::span<const std::string> items, std::string_view separator);

}  // namespace ornel::mcp
