// Addresses of the program's own pages under the `ornel` URI scheme, in the one form the
// webview loads them in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ornel::host {

inline constexpr std::string_view kLocalScheme = "ornel";
inline constexpr std::string_view kLocalOrigin = "ornel://localhost";

// "ornel://localhost/<page>" with "?<query>" when a query is given (the query as written).
std::string local_page_url(std::string_view page, std::optional<std::string_view> query = {});

// True for an address of the `ornel` scheme (any host: the scheme makes it local).
bool is_local_page_url(std::string_view url);

}  // namespace ornel::host
