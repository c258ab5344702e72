/*
 * Reads tool arguments and editor replies out of JSON without converting between kinds, and parses
 * the page-range syntax. Argument readers turn a bad value into the error text the tool returns.
 * Reply readers fall back to null, 0, false or an empty list. member returns a reference to one
 * static null when a key is absent, so chained lookups such as member(member(x, "a"), "b") never
 * fail. parse_page_ranges feeds pages_arg, which produces the [[first, last], ...] form the editor
 * receives.
 */
#include "mcp/exec/arguments.h"

#include <fmt/format.h>

#include "core/strings.h"
#include "core/try.h"

namespace ornel::mcp {
namespace {

// A function-local static outlives every caller, so member can safely return a reference to it.
const Json& null_json() {
  static const Json kNull;
  return kNull;
}

constexpr std::string_view kRangeExample = "e.g. \"1-3,5,8-\"";

std::string range_not_valid(std::string_view all, std::string_view item) {
  return fmt::format("invalid page range \"{}\": \"{}\" is not valid. Pages are 1-based, {}", all,
                     item, kRangeExample);
}

// Optional "+", then ASCII digits only, 1 to 2^32-1.
std::optional<std::uint32_t> range_page(std::string_view text) {
  // One leading "+" is allowed. "++3" fails on the second "+".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    // Only ASCII digits are accepted, so "3a", "-3" and " 3" all fail.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs after each digit, so the value never goes far past 2^32-1 and cannot overflow
    // 64 bits. "4294967296" fails.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  // "0" and "000" are rejected because pages start at 1.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string_view trim_text(std::string_view text) { return trim_unicode(text); }

bool is_blank(std::string_view text) { return trim_text(text).empty(); }

std::optional<std::string> arg_str(const Json& args, std::string_view key) {
  return value_to_owned_string(member(args, key));
}

std::string missing_argument(std::string_view key) {
  return fmt::format("Missing argument \"{}\".", key);
}

std::expected<std::string, std::string> required_str(const Json& args, std::string_view key) {
  auto text = arg_str(args, key);
  // Text that is only white space counts as missing. Non-blank text is returned untrimmed.
  if (!text || is_blank(*text)) return std::unexpected(missing_argument(key));
  return std::move(*text);
}

bool flag_arg(const Json& args, std::string_view key, bool fallback) {
  const Json& value = member(args, key);
  return value.is_boolean() ? value.get<bool>() : fallback;
}

Json password_arg(const Json& args) {
  const Json& value = member(args, "password");
  // Any non-string gives null, so a numeric password is not passed on.
  return value.is_string() ? value : Json();
}

std::string page_number_error(std::string_view key) {
  return fmt::format("\"{}\" must be a page number, 1-based.", key);
}

std::expected<std::uint64_t, std::string> page_number_arg(const Json& args, std::string_view key) {
  const auto page = json_u64(member(args, key));
  // A value json_u64 cannot read gives the error, and so does 0.
  if (!page || *page == 0) return std::unexpected(page_number_error(key));
  return *page;
}

std::expected<std::vector<PageRange>, std::string> parse_page_ranges(std::string_view text) {
  // The whole text is trimmed first, so "  " counts as empty.
  const std::string_view all = trim_text(text);
  if (all.empty()) {
    return std::unexpected(std::string(
        "empty page range: omit `pages` to use every page, or write e.g. \"1-3,5,8-\""));
  }
  std::vector<PageRange> ranges;
  for (const std::string_view raw : split(all, ',')) {
    const std::string_view item = trim_text(raw);
    PageRange range;
    // Only the first dash splits an item. "2-5" gives 2 to 5 and "8-" gives 8 with an open end.
    // "-3" fails because its left part is empty. In "2-3-4" the right part "3-4" fails in
    // range_page.
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      const auto page = range_page(item);
      if (!page) return std::unexpected(range_not_valid(all, item));
      range.first = *page;
      range.last = *page;
    } else {
      const auto first = range_page(trim_text(item.substr(0, dash)));
      if (!first) return std::unexpected(range_not_valid(all, item));
      range.first = *first;
      const std::string_view right = trim_text(item.substr(dash + 1));
      // An empty right part leaves last unset, meaning up to the end of the document.
      if (!right.empty()) {
        const auto last = range_page(right);
        if (!last) return std::unexpected(range_not_valid(all, item));
        // Equal ends are allowed: "4-4" is page 4 alone.
        if (*last < *first) {
          return std::unexpected(
              fmt::format("invalid page range \"{}\": \"{}\" goes backwards", all, item));
        }
        range.last = *last;
      }
    }
    // Ranges are neither merged nor deduplicated: "1-3,2" keeps both items.
    ranges.push_back(range);
  }
  return ranges;
}

Json page_range_json(const PageRange& range) {
  // An open end becomes JSON null.
  return Json::array({range.first, range.last ? Json(*range.last) : Json()});
}

Json page_ranges_json(std::span<const PageRange> ranges) {
  Json out = Json::array();
  for (const PageRange& range : ranges) out.push_back(page_range_json(range));
  return out;
}

std::expected<Json, std::string> pages_arg(const std::optional<std::string>& text) {
  // Without text the result is null, meaning every page. An empty string is still parsed and
  // fails.
  if (!text) return Json();
  auto ranges = TRY(parse_page_ranges(*text));
  return page_ranges_json(ranges);
}

std::expected<std::string, std::string> ocr_language_arg(const Json& args) {
  std::string language = arg_str(args, "language").value_or("ita");
  for (const std::string_view part : split(language, '+')) {
    bool known = false;
    // The comparison is exact, so "ENG" is unknown. The error quotes the whole language text, not
    // the failing part.
    for (const std::string_view code : OCR_LANGUAGES) known = known || code == part;
    if (!known) {
      return std::unexpected(fmt::format(
          "Unknown OCR language \"{}\": use ita, eng, deu, fra, spa, por joined by +.", language));
    }
  }
  return language;
}

const Json& member(const Json& value, std::string_view key) {
  if (!value.is_object()) return null_json();
  const auto it = value.find(key);
  return it == value.end() ? null_json() : *it;
}

// A missing count and a count of 0 look the same to callers.
std::uint64_t count_value(const Json& value) { return json_u64(value).value_or(0); }

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

std::size_t array_size(const Json& value) { return value.is_array() ? value.size() : 0; }

std::optional<std::string> value_to_owned_string(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::string item_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return dump_compact(value);
}

std::optional<std::uint64_t> page_number_of(const Json& element) {
  // For an object the page comes from its "page" member. Otherwise the element itself must be the
  // page.
  if (element.is_object()) return json_u64(member(element, "page"));
  return json_u64(element);
}

std::vector<std::uint64_t> page_list(const Json& value) {
  std::vector<std::uint64_t> pages;
  if (!value.is_array()) return pages;
  for (const Json& element : value) {
    if (const auto page = page_number_of(element)) pages.push_back(*page);
  }
  return pages;
}

std::string and_list(std::span<const std::string> items) {
  if (items.empty()) return {};
  if (items.size() == 1) return items.front();
  // For example, "1", "4" and "9" join as "1, 4" plus " and 9".
  return join_lines(items.first(items.size() - 1), ", ") + " and " + items.back();
}

std::string page_list_text(std::span<const std::uint64_t> pages) {
  std::vector<std::string> items;
  items.reserve(pages.size());
  for (const std::uint64_t page : pages) items.push_back(std::to_string(page));
  return and_list(items);
}

std::optional<std::string> reply_notice(const Json& reply) {
  auto notice = value_to_owned_string(member(reply, "notice"));
  // A blank notice counts as none.
  if (!notice || is_blank(*notice)) return std::nullopt;
  return notice;
}

std::string join_lines(std::span<const std::string> items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace ornel::mcp
