// The desktop program's end of the live channel: the private socket it listens on, one task
// per connection that reads requests one at a time, hands each to the dispatch, writes its
// progress and outcome as event lines, and cancels the request when the client goes away.
#pragma once

#include <filesystem>
#include <memory>

#include <asio/local/stream_protocol.hpp>

#include "host/app.h"
#include "host/runtime.h"
#include "mcp/live/live_dispatch.h"
#include "shell/desktop_hooks.h"

namespace ornel::mcp {

using LiveSocket = asio::local::stream_protocol::socket;

inline constexpr std::string_view kLiveUnavailableFormat =
    "Ornel MCP: canale locale non disponibile: {}";

// Starts the accept loop on the application's runtime and returns at once. The socket is
// `socket_path`, else the private socket named live_pipe_name().
void spawn_live_host(host::App& app, ShellHooks hooks, LiveHostSetup setup,
                     std::optional<fs::path> socket_path = std::nullopt);

// The accept loop: ends, after its log line, when listening or accepting fails.
Task<void> serve_live_pipe(std::shared_ptr<LiveDispatch> dispatch, fs::path socket_path);

// Serves one client until it goes away.
Task<void> serve_live_connection(LiveSocket socket, std::shared_ptr<LiveDispatch> dispatch);

}  // namespace ornel::mcp
