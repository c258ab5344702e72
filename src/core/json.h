// Strict JSON reading and the writers the program's files and protocols use.
//
// `Json` keeps object keys sorted (every protocol and catalogue output); `OrderedJson`
// keeps insertion order where a file fixes its key order (settings, recent documents).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ornel {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

inline constexpr std::size_t kMaxJsonDepth = 128;

// A parsed document together with the JSON pointers ("/a/0/b") of every object member
// whose key occurred more than once in its object. The last occurrence wins in `value`.
struct JsonDocument {
  Json value;
  std::vector<std::string> duplicate_keys;

  bool has_duplicate(std::string_view pointer) const;
};

// Parses exactly one JSON value with white space around it. Refuses a byte-order mark,
// trailing text, nesting deeper than kMaxJsonDepth and ill-formed UTF-8. Duplicate keys
// are reported, not refused.
std::expected<JsonDocument, std::string> parse_json_document(std::string_view text);

// As parse_json_document, and a key repeated in any object is refused too.
std::expected<Json, std::string> parse_json_strict(std::string_view text);

// One JSON value as nlohmann's own parser reads it (duplicate keys: the last one wins),
// refused when nested deeper than kMaxJsonDepth, so that no later walk over it can exhaust
// the stack. For lines from peers, where building a document of pointers would cost too much.
std::expected<Json, std::string> parse_json_bounded(std::string_view text);

// Two-space indentation, no line end after the last bracket.
std::string dump_pretty(const Json& value);
std::string dump_pretty(const OrderedJson& value);
// One line, no spaces.
std::string dump_compact(const Json& value);
std::string dump_compact(const OrderedJson& value);

// Integer readers that tell integers from fractions and keep to the target's range.
std::optional<std::int32_t> json_i32(const Json& value);
std::optional<std::uint32_t> json_u32(const Json& value);
std::optional<std::int64_t> json_i64(const Json& value);
std::optional<std::uint64_t> json_u64(const Json& value);

// Escapes one key for use in a JSON pointer.
std::string json_pointer_token(std::string_view key);

// Sum of the lengths of the "blocks" arrays of the objects in a list of OCR pages.
std::uint64_t count_ocr_blocks(const Json& pages);

}  // namespace ornel
