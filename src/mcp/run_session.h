// The session task of MCP mode: the handshake, the "start" and "end" session records, the
// requests served meanwhile, and the exit when the assistant closes standard input.
#pragma once

#include <functional>
#include <memory>

#include "host/runtime.h"
#include "mcp/mcp_server.h"
#include "mcp/session.h"

namespace ornel::mcp {

inline constexpr std::string_view kHandshakeFailedPrefix = "Ornel MCP: avvio non riuscito: ";

// Runs one session to its end, then calls `exit_app` (exit code 0). A failed handshake
// writes one standard-error line and no session record.
Task<void> run_mcp_server(std::shared_ptr<Session> session, std::shared_ptr<const McpServer> server,
                          std::function<void()> exit_app);

// The trace of this process: session = the process id, folder = the MCP data folder.
TraceLog make_trace_log(const AppDataDir& app_data);

// Starts the session on standard input and output, detached, on the server's executor.
void spawn_mcp_server(std::shared_ptr<const McpServer> server, std::function<void()> exit_app);

}  // namespace ornel::mcp
