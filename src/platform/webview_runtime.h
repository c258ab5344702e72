// What the program learns of the installed webview runtime and of its own package.
#pragma once

#include <optional>
#include <string>

namespace ornel::platform {

// The installed webview engine's version ("2.50.6"), or none when it cannot be told.
std::optional<std::string> webview_runtime_version();

// The package full name the build was given, none for an unpackaged program.
std::optional<std::string> package_full_name();

}  // namespace ornel::platform
