/*
 * Parses URL text into a Url and writes it back out. parse_url trims the ends, drops tabs and line
 * ends, reads the scheme up to the first colon, cuts the fragment and then the query off the end,
 * reads an authority when "//" follows, and keeps the rest as the path. origin and serialize build
 * text only from the fields parse_url filled, so a default port already dropped there never
 * reappears.
 */
#include "core/url.h"

#include <fmt/format.h>

#include "core/strings.h"

namespace ornel {
namespace {

// The first character must be an ASCII letter; later ones may also be digits, "+", "-" or ".", so
// "svn+ssh" passes and "1http" fails.
bool is_scheme_char(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Bytes of 0x80 and above pass, since the cast makes them large, so UTF-8 host names are not
// rejected here.
bool forbidden_host_char(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
    case '%':
      return true;
    default:
      return static_cast<unsigned char>(c) < 0x20;
  }
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "file" || scheme == "ws" ||
         scheme == "wss" || scheme == "ftp";
}

// "file" and every non-special scheme have no default port, so any port written for them is kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<Url> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces are removed; tabs and line ends dropped.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  text.reserve(input.size());
  for (const char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }

  Url url;
  // A missing colon or an empty scheme (":x") is rejected, so relative references never parse.
  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(text[i], i == 0)) return std::nullopt;
  }
  url.scheme = to_lower_ascii(std::string_view(text).substr(0, colon));
  const bool special = is_special_scheme(url.scheme);
  std::string rest = text.substr(colon + 1);
  // This runs before the fragment and query are split off, so for "http:\\h\a?x\y" the query also
  // becomes "x/y".
  if (special) {
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
  }

  // Fragment and query come off the end first.
  if (const auto hash = rest.find('#'); hash != std::string::npos) {
    url.fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  // The query is looked for only before the "#", so "a#b?c" gives fragment "b?c" and no query.
  if (const auto q = rest.find('?'); q != std::string::npos) {
    url.query = rest.substr(q + 1);
    rest.resize(q);
  }

  // The authority runs up to the next "/" or the end; without "//" there is none.
  if (rest.starts_with("//")) {
    url.has_authority = true;
    rest.erase(0, 2);
    const std::size_t end = rest.find('/');
    std::string authority = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end);
    // The last "@" splits, so in "a@b@host" the userinfo is "a@b"; the username ends at its first
    // ":".
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
      const std::string userinfo = authority.substr(0, at);
      authority.erase(0, at + 1);
      const auto c = userinfo.find(':');
      url.username = userinfo.substr(0, c);
      if (c != std::string::npos) url.password = userinfo.substr(c + 1);
    }
    std::string host = authority;
    std::string port_text;
    // A bracketed host keeps its brackets; after "]" only ":" and a port may follow, so "[::1]x"
    // is rejected.
    if (host.starts_with('[')) {
      const auto close = host.find(']');
      if (close == std::string::npos) return std::nullopt;
      port_text = host.substr(close + 1);
      host.resize(close + 1);
      if (!port_text.empty()) {
        if (port_text[0] != ':') return std::nullopt;
        port_text.erase(0, 1);
      }
    } else if (const auto pc = host.rfind(':'); pc != std::string::npos) {
      // The last colon separates the port, and "host:" leaves an empty port text and no port.
      port_text = host.substr(pc + 1);
      host.resize(pc);
    }
    // The limit is checked after each digit, so the 32-bit value cannot wrap; "65536" is rejected
    // and "0080" reads as 80.
    if (!port_text.empty()) {
      std::uint32_t port = 0;
      for (const char c : port_text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535) return std::nullopt;
      }
      if (default_port(url.scheme) != static_cast<std::uint16_t>(port)) {
        url.port = static_cast<std::uint16_t>(port);
      }
    }
    if (special) {
      // Decoding comes before the character check, so "%2F" becomes "/" and is rejected; a
      // malformed escape keeps its "%", which is also rejected.
      host = to_lower_ascii(percent_decode(host));
      if (!host.starts_with('[')) {
        for (const char c : host) {
          if (forbidden_host_char(c)) return std::nullopt;
        }
      }
      if (host.empty() && url.scheme != "file") return std::nullopt;
    }
    url.host = std::move(host);
    if (url.scheme == "file" && url.host == "localhost") url.host.clear();
  } else if (special && url.scheme != "file") {
    return std::nullopt;
  }

  if (rest.empty() && special) rest = "/";
  for (const char c : rest) {
    if (c == ' ' || static_cast<unsigned char>(c) < 0x20) {
      // Spaces and controls in a path are kept percent-encoded in the serialised form.
      url.path += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      url.path += c;
    }
  }
  return url;
}

std::string Url::origin() const {
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    std::string o = scheme + "://" + host;
    if (port) o += fmt::format(":{}", *port);
    return o;
  }
  return "null";
}

// Userinfo is written only if either part is non-empty; a query or fragment that is present but
// empty still yields "?" or "#".
std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (has_authority) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += fmt::format(":{}", *port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace ornel
