// A small URL parser for the addresses the program handles: page addresses, file URLs,
// editor links. It follows the URL standard for special schemes where the program relies
// on it: lower-case scheme and host, default ports dropped, "\" read as "/".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ornel {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // as written (percent-encoded)
  std::string password;
  std::string host;                    // lower case for special schemes; "" when none
  std::optional<std::uint16_t> port;   // none when absent or the scheme's default
  std::string path;                    // "/..." for hierarchical URLs
  std::optional<std::string> query;    // without "?"
  std::optional<std::string> fragment; // without "#"
  bool has_authority = false;

  // scheme "://" host [":" port], or "null" for schemes without an origin.
  std::string origin() const;
  std::string serialize() const;
};

std::optional<Url> parse_url(std::string_view text);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace ornel
