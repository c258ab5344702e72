/*
 * Reads typed command arguments out of an IPC call's JSON body and builds the error texts for bad
 * ones. Each `Args` reader first calls `lookup`, which yields a pointer into the body, or null for
 * an absent optional key. It then applies a small converter (`text_of`, `unsigned_of`, ...) and
 * wraps any converter failure through `invalid`, so messages carry both the key and the command
 * name. The `field_*` helpers apply the same converters to a nested record, without the command
 * wrapping.
 */
#include "commands/args.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace ornel::commands {
namespace {

// How the reader names a value it did not expect.
std::string describe(const Json& value) {
  // Strings are shown via `dump()`, so they keep their JSON quotes and escapes. Numbers and
  // booleans show their value, for example "integer `5`". Lists and objects are named only by
  // kind.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Accepts a value stored as either unsigned or signed, as long as it lies in 0..max of T. For u32,
// -1 and 4294967296 both fail. A float such as 3.0 also fails, even though it is whole, because it
// matches neither branch.
template <class T>
[[nodiscard]] ArgResult<T> unsigned_of(const Json& value, std::string_view expected) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= std::numeric_limits<T>::max()) return static_cast<T>(v);
  } else if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // The `v >= 0` test comes first, so the cast to unsigned never wraps a negative number into a
    // large one.
    if (v >= 0 && static_cast<std::uint64_t>(v) <= std::numeric_limits<T>::max()) {
      return static_cast<T>(v);
    }
  }
  return std::unexpected(invalid_type_reason(value, expected));
}

[[nodiscard]] ArgResult<std::string> text_of(const Json& value) {
  if (!value.is_string()) return std::unexpected(invalid_type_reason(value, "a string"));
  return value.get<std::string>();
}

[[nodiscard]] ArgResult<bool> flag_of(const Json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type_reason(value, "a boolean"));
  return value.get<bool>();
}

// Integer JSON values pass as well and are converted to double. The expected-type word "f64"
// appears as-is in the error text.
[[nodiscard]] ArgResult<double> number_of(const Json& value) {
  if (!value.is_number()) return std::unexpected(invalid_type_reason(value, "f64"));
  return value.get<double>();
}

template <class T, class F>
[[nodiscard]] ArgResult<std::optional<T>> optional_of(ArgResult<const Json*> found, F read) {
  if (!found) return std::unexpected(found.error());
  if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
  auto value = read(**found);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_type_reason(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return invalid_args_text(key, m_call->command, reason);
}

// When the call carries a bytes payload, this fails even for optional keys, so an optional reader
// cannot silently return empty for a non-JSON body. A body that is JSON but not an object is
// treated as having no keys.
ArgResult<const Json*> Args::lookup(std::string_view key, bool optional) const {
  const Json* body = std::get_if<Json>(&m_call->body);
  if (body == nullptr) return std::unexpected(invalid(key, bytes_payload_reason(command(), key)));
  if (body->is_object()) {
    const auto it = body->find(key);
    if (it != body->end()) return &*it;
  }
  // The null pointer here is the "absent" signal that `optional_of` turns into an empty optional.
  if (optional) return static_cast<const Json*>(nullptr);
  return std::unexpected(invalid(key, missing_key_reason(command(), key)));
}

// The lookup error is returned as-is because `lookup` already wrapped it with `invalid`. Only the
// converter's raw reason is wrapped here, giving for example "invalid args `name` for command `x`:
// invalid type: integer `5`, expected a string".
#define ORNEL_REQUIRED(type, name, reader)                           \
  ArgResult<type> Args::name(std::string_view key) const {           \
    auto found = lookup(key, false);                                 \
    if (!found) return std::unexpected(found.error());               \
    auto value = reader(**found);                                    \
    if (!value) return std::unexpected(invalid(key, value.error())); \
    return std::move(*value);                                        \
  }

ORNEL_REQUIRED(std::string, text, text_of)
ORNEL_REQUIRED(bool, flag, flag_of)
ORNEL_REQUIRED(double, number, number_of)

ArgResult<std::uint32_t> Args::u32(std::string_view key) const {
  auto found = lookup(key, false);
  if (!found) return std::unexpected(found.error());
  auto value = unsigned_of<std::uint32_t>(**found, "u32");
  if (!value) return std::unexpected(invalid(key, value.error()));
  return *value;
}

ArgResult<std::uint64_t> Args::u64(std::string_view key) const {
  auto found = lookup(key, false);
  if (!found) return std::unexpected(found.error());
  auto value = unsigned_of<std::uint64_t>(**found, "u64");
  if (!value) return std::unexpected(invalid(key, value.error()));
  return *value;
}

// A single non-string element fails the whole list. Its reason describes that element, not the
// list.
ArgResult<std::vector<std::string>> Args::text_list(std::string_view key) const {
  auto found = lookup(key, false);
  if (!found) return std::unexpected(found.error());
  const Json& value = **found;
  if (!value.is_array())
    return std::unexpected(invalid(key, invalid_type_reason(value, "a sequence")));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    auto text = text_of(item);
    if (!text) return std::unexpected(invalid(key, text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

ArgResult<Json> Args::object(std::string_view key) const {
  auto found = lookup(key, false);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_object()) {
    return std::unexpected(invalid(key, invalid_type_reason(**found, "a map")));
  }
  return **found;
}

// Returns any JSON value, null included. Only an absent key fails.
ArgResult<Json> Args::json(std::string_view key) const {
  auto found = lookup(key, false);
  if (!found) return std::unexpected(found.error());
  return **found;
}

// The same shape as the required readers, but `lookup` tolerates a missing key. Both a missing key
// and a JSON null yield `std::nullopt` rather than an error.
#define ORNEL_OPTIONAL(type, name, reader)                                \
  ArgResult<std::optional<type>> Args::name(std::string_view key) const { \
    auto found = lookup(key, true);                                       \
    if (!found) return std::unexpected(found.error());                    \
    auto value = optional_of<type>(found, reader);                        \
    if (!value) return std::unexpected(invalid(key, value.error()));      \
    return value;                                                         \
  }

ORNEL_OPTIONAL(std::string, opt_text, text_of)
ORNEL_OPTIONAL(bool, opt_flag, flag_of)
ORNEL_OPTIONAL(double, opt_number, number_of)
ORNEL_OPTIONAL(std::uint32_t, opt_u32,
               [](const Json& v) { return unsigned_of<std::uint32_t>(v, "u32"); })
ORNEL_OPTIONAL(std::uint64_t, opt_u64,
               [](const Json& v) { return unsigned_of<std::uint64_t>(v, "u64"); })
ORNEL_OPTIONAL(Json, opt_object, [](const Json& v) -> ArgResult<Json> {
  if (!v.is_object()) return std::unexpected(invalid_type_reason(v, "a map"));
  return v;
})
ORNEL_OPTIONAL(Json, opt_json, [](const Json& v) -> ArgResult<Json> { return v; })

#undef ORNEL_REQUIRED
#undef ORNEL_OPTIONAL

namespace {

// Mirrors `lookup` for records nested inside an argument. It has no command name, so its error is
// the bare "missing field" text that the caller must place in context itself.
[[nodiscard]] ArgResult<const Json*> field_of(const Json& record, std::string_view field,
                                              bool optional) {
  if (record.is_object()) {
    const auto it = record.find(field);
    if (it != record.end()) return &*it;
  }
  if (optional) return static_cast<const Json*>(nullptr);
  return std::unexpected(fmt::format("missing field `{}`", field));
}

}  // namespace

// Errors from these helpers are not wrapped with a key or command. A caller reading a record out
// of an argument is expected to pass the reason to `Args::invalid` or `invalid_args_text`.
ArgResult<std::string> field_text(const Json& record, std::string_view field) {
  auto found = field_of(record, field, false);
  if (!found) return std::unexpected(found.error());
  return text_of(**found);
}

ArgResult<bool> field_flag(const Json& record, std::string_view field) {
  auto found = field_of(record, field, false);
  if (!found) return std::unexpected(found.error());
  return flag_of(**found);
}

// An absent field and a null field both give an empty optional. A field with any other non-boolean
// value is a type error.
ArgResult<std::optional<bool>> field_opt_flag(const Json& record, std::string_view field) {
  return optional_of<bool>(field_of(record, field, true), flag_of);
}

ArgResult<std::optional<std::string>> field_opt_text(const Json& record, std::string_view field) {
  return optional_of<std::string>(field_of(record, field, true), text_of);
}

}  // namespace ornel::commands
