// The application update's commands: the editor page's install of the pending offer and the
// preferences page's on-demand check.
#pragma once

#include <vector>

#include "commands/command_table.h"

namespace ornel::commands {

// install_app_update and check_app_update_now.
std::vector<CommandRow> update_commands();

}  // namespace ornel::commands
