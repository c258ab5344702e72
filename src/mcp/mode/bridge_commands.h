// The command handler of the MCP-mode process: the five bridge commands through which the
// hidden editor page announces itself, reads its input files, writes its output files,
// reports progress and replies. They run on the main thread and answer only the hidden
// editor window on a page of an editor host or of the program's own scheme.
#pragma once

#include <array>

#include "commands/command_table.h"
#include "host/app.h"
#include "host/ipc.h"
#include "mcp/bridge.h"

namespace ornel::mcp {

inline constexpr auto kBridgeCommands = std::to_array<commands::CommandSpec>({
    {"mcp_ready", commands::Runs::Sync},
    {"mcp_read_input", commands::Runs::Sync},
    {"mcp_write_output", commands::Runs::Sync},
    {"mcp_progress", commands::Runs::Sync},
    {"mcp_reply", commands::Runs::Sync},
});

// The registered Bridge, or the error naming the state and the command.
std::expected<Bridge*, std::string> bridge_from_state(host::App& app, std::string_view command);

// Adds the five bridge commands to the table.
std::vector<commands::CommandRow> bridge_commands();

// The MCP-mode table: exactly the five bridge commands.
const commands::CommandTable& mcp_command_table();

// The MCP-mode command handler over mcp_command_table().
bool mcp_invoke_handler(host::App& app, host::InvokeRequest& request);

}  // namespace ornel::mcp
