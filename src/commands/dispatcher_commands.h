// The commands the editor page sends about itself and its window: its build and version,
// its offline copy, connectivity, saving under a new name, closing its window, the zoom for
// a newly opened document and the application update offer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"

namespace ornel::commands {

std::vector<CommandRow> dispatcher_commands();

// The build identifier in the page's HTML: the "<!--build_v_" comment, else the "b" key
// of the page's data (escaped first, then plain).
std::optional<std::string> find_build_id(std::string_view html);

// A reported value trimmed and checked: 1 to `max` bytes of ASCII letters, digits and the
// `extra` characters; none when it does not pass.
std::optional<std::string> clean_reported(std::string_view text, std::size_t max,
                                          std::string_view extra);

}  // namespace ornel::commands
