// The commands through which an editor page reports the state its menu items follow.
#pragma once

#include "commands/command_table.h"

namespace ornel::commands {

// set_menu_state and update_menu.
std::vector<CommandRow> menu_state_commands();

}  // namespace ornel::commands
