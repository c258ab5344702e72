// Argument readers of the desktop commands: one camelCase key of the call's JSON object,
// read as a given kind. A failure is the whole text the page receives:
// "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "host/ipc.h"

namespace ornel::commands {

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

// The reader's reasons.
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string missing_key_reason(std::string_view command, std::string_view key);
// "invalid type: {what was found}, expected {expected}", e.g.
// "invalid type: null, expected a string".
std::string invalid_type_reason(const Json& found, std::string_view expected);

template <class T>
using ArgResult = std::expected<T, std::string>;

class Args {
 public:
  explicit Args(const host::Invocation& call) : m_call(&call) {}

  const std::string& command() const { return m_call->command; }

  // Required kinds.
  [[nodiscard]] ArgResult<std::string> text(std::string_view key) const;
  [[nodiscard]] ArgResult<bool> flag(std::string_view key) const;
  [[nodiscard]] ArgResult<std::uint32_t> u32(std::string_view key) const;
  [[nodiscard]] ArgResult<std::uint64_t> u64(std::string_view key) const;
  [[nodiscard]] ArgResult<double> number(std::string_view key) const;
  [[nodiscard]] ArgResult<std::vector<std::string>> text_list(std::string_view key) const;
  // A JSON object, for records read field by field.
  [[nodiscard]] ArgResult<Json> object(std::string_view key) const;
  // Any JSON value, passed on unchanged (a missing key is an error, null is a value).
  [[nodiscard]] ArgResult<Json> json(std::string_view key) const;

  // Optional kinds: a missing key, null, or arguments that are not an object read as none.
  [[nodiscard]] ArgResult<std::optional<std::string>> opt_text(std::string_view key) const;
  [[nodiscard]] ArgResult<std::optional<bool>> opt_flag(std::string_view key) const;
  [[nodiscard]] ArgResult<std::optional<std::uint32_t>> opt_u32(std::string_view key) const;
  [[nodiscard]] ArgResult<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  [[nodiscard]] ArgResult<std::optional<double>> opt_number(std::string_view key) const;
  [[nodiscard]] ArgResult<std::optional<Json>> opt_object(std::string_view key) const;
  [[nodiscard]] ArgResult<std::optional<Json>> opt_json(std::string_view key) const;

  // The full error text for a key of this command.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  // The value under the key: an error for a bytes payload; null for missing when optional.
  [[nodiscard]] ArgResult<const Json*> lookup(std::string_view key, bool optional) const;

  const host::Invocation* m_call;
};

// Field readers for records (MenuStateUpdate, EditorError, ...): the same kinds inside an
// object. A failure is the reason only ("missing field `has_doc`", "invalid type: ..."),
// which the caller reports for the record's key with Args::invalid.
[[nodiscard]] ArgResult<std::string> field_text(const Json& record, std::string_view field);
[[nodiscard]] ArgResult<bool> field_flag(const Json& record, std::string_view field);
[[nodiscard]] ArgResult<std::optional<bool>> field_opt_flag(const Json& record,
                                                            std::string_view field);
[[nodiscard]] ArgResult<std::optional<std::string>> field_opt_text(const Json& record,
                                                                   std::string_view field);

}  // namespace ornel::commands
