// The commands of the MCP console and of the assistant settings: reading and clearing the
// trace, assistant access on and off, the authorized folders, and opening the two windows.
#pragma once

#include "commands/command_table.h"

namespace ornel::commands {

// mcp_console_read, mcp_console_clear, mcp_console_status, mcp_open_console,
// mcp_open_preferences, mcp_set_enabled, mcp_add_folder and mcp_remove_folder.
std::vector<CommandRow> mcp_console_commands();

}  // namespace ornel::commands
