// The commands through which an editor page sets what its window shows and how it behaves:
// the title, the close guard, the menu ids the page performs itself, the signed-in and
// text-focus flags that its menu items follow.
#pragma once

#include <string>

#include "commands/command_table.h"

namespace ornel::commands {

// The title to show: with the assistant suffix of the UI language appended while an
// assistant works in the window (and the title does not already end with it).
std::string assistant_window_title(host::App& app, const std::string& label,
                                   const std::string& title);

// set_window_title, set_close_guard, set_handled_commands, set_signed_in, set_text_focus.
std::vector<CommandRow> window_commands();

}  // namespace ornel::commands
