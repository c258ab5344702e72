// Which links a page may hand to the system's default handler: web, mail and phone links,
// nothing that would start a program or open a local file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ornel::host {

// The link's normalized text when it may be opened (surrounding white space removed, the
// scheme one of http, https, mailto and tel); none otherwise.
std::optional<std::string> openable_link(std::string_view text);

}  // namespace ornel::host
