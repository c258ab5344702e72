// Text helpers shared by every layer: UTF-8 checks, Unicode white space, small parsers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornel {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Unicode white space (the White_Space property).
bool is_unicode_space(char32_t c);

// Removes Unicode white space from both ends; the text must be UTF-8.
std::string_view trim_unicode(std::string_view text);

std::string to_lower_ascii(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

// Every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

std::vector<std::string_view> split(std::string_view text, char sep);

// The first line (split at "\n", one trailing "\r" removed) that is not blank, trimmed.
std::optional<std::string> first_nonempty_line(std::string_view text);

// Walks the "."-separated parts of a version text. next() gives none when the parts are
// used up, a value for an unsigned 64-bit decimal ("+" allowed), or an error otherwise.
class VersionParts {
 public:
  explicit VersionParts(std::string_view text) : m_rest(text) {}
  std::optional<std::expected<std::uint64_t, std::string>> next();

 private:
  std::string_view m_rest;
  bool m_done = false;
};

std::optional<std::expected<std::uint64_t, std::string>> parse_next_uint(VersionParts& parts);

// Decodes %XX escapes; malformed escapes are kept as they stand.
std::string percent_decode(std::string_view text);
// ASCII letters, digits and "-._~" as they stand; every other byte as "%" and two upper-case
// hexadecimal digits.
std::string percent_encode(std::string_view text);

}  // namespace ornel
