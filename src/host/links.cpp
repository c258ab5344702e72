#include "host/links.h"

#include <algorithm>
#include <array>

#include "core/strings.h"
#include "core/url.h"

namespace ornel::host {

std::optional<std::string> openable_link(std::string_view text) {
  static constexpr auto kSchemes =
      std::to_array<std::string_view>({"http", "https", "mailto", "tel"});
  const auto url = parse_url(trim_unicode(text));
  if (!url || std::find(kSchemes.begin(), kSchemes.end(), url->scheme) == kSchemes.end()) {
    return std::nullopt;
  }
  // Web links need a host: "https:x" is no address a browser should be handed.
  if ((url->scheme == "http" || url->scheme == "https") && url->host.empty()) return std::nullopt;
  return url->serialize();
}

}  // namespace ornel::host
