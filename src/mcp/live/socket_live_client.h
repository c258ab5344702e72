// The live client over the desktop program's private local socket: one connection per
// request, the desktop program started when "show" (or "run" on a path) finds nobody
// listening, progress handed on as it arrives, and cancelling by closing the connection.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/runtime.h"
#include "mcp/live_client.h"

namespace ornel::mcp {

struct LiveClientSetup {
  // Where the desktop program listens; default: the private socket named live_pipe_name().
  std::function<std::expected<fs::path, std::string>()> socket_path;
  // Starts the desktop program with the document as its only argument; default: this
  // program's executable, detached.
  std::function<std::expected<void, EditorError>(const std::optional<fs::path>&)> start_desktop;
  std::chrono::milliseconds busy_pause{50};
  std::chrono::seconds busy_limit{4};  // whole seconds since the first attempt
  std::chrono::milliseconds poll_pause{250};
  std::chrono::milliseconds start_limit{60000};
};

inline constexpr std::string_view kLostContactPrefix = "Lost contact with Ornel Desktop: ";
inline constexpr std::string_view kConnectionClosedText =
    "Ornel Desktop closed the connection (was it closed?).";
inline constexpr std::string_view kBadAnswerPrefix = "Bad answer from Ornel Desktop: ";
inline constexpr std::string_view kStartFailedPrefix = "Ornel Desktop could not be started: ";
inline constexpr std::string_view kStartTimeoutText =
    "Ornel Desktop did not start within a minute. Open it, then try again.";

std::shared_ptr<LiveClient> make_socket_live_client(LiveClientSetup setup = {});

}  // namespace ornel::mcp
