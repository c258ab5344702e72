/*
 * Builds and recognizes addresses of the program's own pages: the page and query are appended to
 * the fixed origin unescaped. Recognition checks only a case-insensitive scheme prefix.
 */
#include "host/local_url.h"

namespace ornel::host {

std::string local_page_url(std::string_view page, std::optional<std::string_view> query) {
  std::string url(kLocalOrigin);
  url.push_back('/');
  url.append(page);
  if (query) {
    url.push_back('?');
    url.append(*query);
  }
  return url;
}

bool is_local_page_url(std::string_view url) {
  constexpr std::string_view prefix = "ornel:";
  if (url.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = url[i];
    // Only ASCII letters are lowered, so "ORNEL:x" matches while "ornelx:" does not.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

}  // namespace ornel::host
