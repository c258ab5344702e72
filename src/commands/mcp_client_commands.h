// The commands that register the program as an MCP server with an assistant, remove that
// registration, and give the registration text for any other client.
#pragma once

#include "commands/command_table.h"

namespace ornel::commands {

// mcp_connect_client, mcp_disconnect_client and mcp_config_snippet.
std::vector<CommandRow> mcp_client_commands();

}  // namespace ornel::commands
