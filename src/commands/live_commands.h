// The live channel's page commands: the editor page of a desktop window announces what it
// can do, reads the inputs of an operation in flight, uploads its outputs, reports progress
// and replies; each call is used only by the window that runs it.
#pragma once

#include "commands/command_table.h"

namespace ornel::commands {

// mcp_live_ready, mcp_live_read_input, mcp_live_write_output, mcp_live_progress and
// mcp_live_reply.
std::vector<CommandRow> live_commands();

}  // namespace ornel::commands
