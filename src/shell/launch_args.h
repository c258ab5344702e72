// Reading a command line of the desktop program: options, editor links, the PDF to open.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ornel {

enum class LinkEnvironment { Prod, Dev };

std::string_view link_environment_name(LinkEnvironment env);

// An element after the program path equals the option, ASCII letter case ignored.
bool has_flag(std::span<const std::string> args, std::string_view option);

// Whether the text is a link to the editor ("https://<editor host>/editor" or
// "ornel-pdf:" with the path /editor), and for which environment.
std::optional<LinkEnvironment> editor_link_environment(std::string_view text, std::string_view production_host,
                                                       std::string_view development_host);

// The first element after the program path that does not begin with "-", names an existing
// entry and has the extension pdf. Relative paths are taken against the working folder.
std::optional<std::filesystem::path> first_pdf_argument(std::span<const std::string> args);

}  // namespace ornel
