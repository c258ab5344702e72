/*
 * Parses JSON text through the library's SAX interface with a cap of kMaxJsonDepth nested
 * containers. parse_json_bounded drives a subclass of the library's own DOM builder that only
 * counts depth. parse_json_document drives Builder, which places each value itself so it can
 * record the JSON pointer of every key repeated within one object, and parse_json_strict turns the
 * first such key into an error. The remaining functions dump values with invalid UTF-8 replaced,
 * read integers with range checks, escape pointer tokens and count OCR blocks across pages.
 */
#include "core/json.h"

#include <algorithm>
#include <limits>
#include <set>

#include "core/strings.h"

namespace ornel {
namespace {

// SAX handler that builds the document like nlohmann's own DOM parser, and also records
// repeated keys and enforces the nesting limit.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit Builder(JsonDocument& doc) : m_doc(doc) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Keys are tracked per object frame, so the same key in two sibling objects is not a duplicate.
  // A repeat is recorded as the object's pointer plus the escaped key, for example "/a/b".
  bool key(string_t& k) {
    Frame& f = m_stack.back();
    if (!f.keys.insert(k).second) {
      m_doc.duplicate_keys.push_back(f.pointer + "/" + json_pointer_token(k));
    }
    f.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (const auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string::npos) {
      what.erase(0, pos + 2);
    }
    // Only the first error is kept, including one set earlier by fail.
    if (m_error.empty()) m_error = what;
    return false;
  }

  const std::string& error() const { return m_error; }

 private:
  // One open object or array: node points at it inside the document, pointer is its JSON pointer,
  // key is the last key read, and keys holds every key read so far.
  struct Frame {
    Json* node;
    std::string pointer;
    std::string key;
    std::set<std::string> keys;
  };

  bool fail(std::string text) {
    m_error = std::move(text);
    return false;
  }

  Json* place(Json&& v, std::string& pointer) {
    // The first value becomes the root and gets the empty pointer.
    if (m_stack.empty()) {
      m_doc.value = std::move(v);
      pointer.clear();
      return &m_doc.value;
    }
    Frame& f = m_stack.back();
    if (f.node->is_array()) {
      // The index is the array size before the push, so the third element gets "/2" after the
      // parent's pointer.
      pointer = f.pointer + "/" + std::to_string(f.node->size());
      f.node->push_back(std::move(v));
      return &f.node->back();
    }
    pointer = f.pointer + "/" + json_pointer_token(f.key);
    // operator[] creates the member, or reuses it for a repeated key, so the later value replaces
    // the earlier one.
    Json& slot = (*f.node)[f.key];
    slot = std::move(v);
    return &slot;
  }

  bool put(Json&& v) {
    std::string pointer;
    place(std::move(v), pointer);
    return true;
  }

  bool open(Json&& v) {
    // Checked before placing, so at most kMaxJsonDepth containers are open at once; returning
    // false stops the parse with this message.
    if (m_stack.size() >= kMaxJsonDepth) {
      return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    std::string pointer;
    Json* node = place(std::move(v), pointer);
    // The stored node pointer stays usable because its parent gains no new element while this
    // frame is on top of the stack.
    m_stack.push_back(Frame{node, std::move(pointer), {}, {}});
    return true;
  }

  bool close() {
    m_stack.pop_back();
    return true;
  }

  JsonDocument& m_doc;
  std::vector<Frame> m_stack;
  std::string m_error;
};

// nlohmann's DOM builder with the nesting limit.
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

 public:
  // Passing false stops the base from throwing on errors; it flags them instead, and is_errored
  // reports the flag.
  explicit BoundedBuilder(Json& value) : Base(value, false) {}

  bool start_object(std::size_t n) { return enter() && Base::start_object(n); }
  bool start_array(std::size_t n) { return enter() && Base::start_array(n); }
  bool end_object() {
    --m_depth;
    return Base::end_object();
  }
  bool end_array() {
    --m_depth;
    return Base::end_array();
  }
  bool too_deep() const { return m_too_deep; }

 private:
  bool enter() {
    // Depth rises even when the limit is hit. The flag records the cause because the parse only
    // returns false.
    if (++m_depth <= kMaxJsonDepth) return true;
    m_too_deep = true;
    return false;
  }

  std::size_t m_depth = 0;
  bool m_too_deep = false;
};

template <class J>
std::string dump_with(const J& value, int indent) {
  // With ensure_ascii off, UTF-8 is kept as is; invalid UTF-8 in strings becomes U+FFFD instead of
  // throwing.
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

std::expected<Json, std::string> parse_json_bounded(std::string_view text) {
  Json value;
  BoundedBuilder builder(value);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         true);
  } catch (const std::exception&) {
    ok = false;
  }
  // The depth flag is checked first, so a text nested too deeply reports the limit rather than the
  // generic message.
  if (builder.too_deep()) {
    return std::unexpected("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  if (!ok || builder.is_errored()) return std::unexpected(std::string("invalid JSON"));
  return value;
}

bool JsonDocument::has_duplicate(std::string_view pointer) const {
  return std::find(duplicate_keys.begin(), duplicate_keys.end(), pointer) != duplicate_keys.end();
}

std::expected<JsonDocument, std::string> parse_json_document(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(std::string("unexpected byte-order mark at the start of the text"));
  }
  JsonDocument doc;
  Builder builder(doc);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                         true);
  } catch (const std::exception& ex) {
    // An exception leaving sax_parse surfaces with the library's message, whereas
    // parse_json_bounded reports only "invalid JSON".
    return std::unexpected(std::string(ex.what()));
  }
  if (!ok) {
    return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return doc;
}

std::expected<Json, std::string> parse_json_strict(std::string_view text) {
  auto doc = parse_json_document(text);
  if (!doc) return std::unexpected(doc.error());
  if (!doc->duplicate_keys.empty()) {
    // Only the first duplicate in document order is named.
    return std::unexpected("duplicate key at " + doc->duplicate_keys.front());
  }
  return std::move(doc->value);
}

std::string dump_pretty(const Json& value) { return dump_with(value, 2); }
std::string dump_pretty(const OrderedJson& value) { return dump_with(value, 2); }
std::string dump_compact(const Json& value) { return dump_with(value, -1); }
std::string dump_compact(const OrderedJson& value) { return dump_with(value, -1); }

namespace {

template <class T>
std::optional<T> json_int(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    // A value stored as unsigned is refused above T's maximum, so 3000000000 gives none from
    // json_i32.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // A value stored as signed is refused when negative for an unsigned T, so -1 gives none from
    // json_u32. Floating-point, string and all other kinds give none below.
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0) return std::nullopt;
      if (static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) return std::nullopt;
    } else {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(v);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> json_i32(const Json& value) { return json_int<std::int32_t>(value); }
std::optional<std::uint32_t> json_u32(const Json& value) { return json_int<std::uint32_t>(value); }
std::optional<std::int64_t> json_i64(const Json& value) { return json_int<std::int64_t>(value); }
std::optional<std::uint64_t> json_u64(const Json& value) { return json_int<std::uint64_t>(value); }

std::string json_pointer_token(std::string_view key) {
  std::string out;
  for (const char c : key) {
    // "a/b~c" becomes "a~1b~0c", so the token can be joined to a pointer with "/" without
    // ambiguity.
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Sums the lengths of each page's "blocks" array. A non-array input gives 0, and a page that is
// not an object or has no array "blocks" adds nothing.
std::uint64_t count_ocr_blocks(const Json& pages) {
  std::uint64_t total = 0;
  if (!pages.is_array()) return 0;
  for (const Json& page : pages) {
    if (!page.is_object()) continue;
    const auto it = page.find("blocks");
    if (it != page.end() && it->is_array()) total += it->size();
  }
  return total;
}

}  // namespace ornel
