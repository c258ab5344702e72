// The desktop's default application for a content type, read and set through the XDG
// MIME database.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ornel::platform {

struct DefaultApp {
  std::string id;    // the desktop entry's id, "ornel-desktop.desktop"
  std::string name;  // its display name ("" when it has none)
};

// The application that opens the type now; none when the database names none.
std::optional<DefaultApp> default_app_for(std::string_view content_type);

// Makes the installed desktop entry `desktop_id` the type's default.
std::expected<void, std::string> set_default_app_for(std::string_view content_type,
                                                     std::string_view desktop_id);

}  // namespace ornel::platform
