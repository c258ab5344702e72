// The system's view of the network: how far the current connection reaches, and a notice
// at every change.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace ornel::platform {

enum class NetworkLevel { None, Local, Limited, Portal, Full };

// The current level; none when the system cannot tell. Any thread.
std::optional<NetworkLevel> network_level();

// Calls `changed` at every change of the network status (on the main thread), for the rest
// of the process. Main thread. The error is the system's text.
std::expected<void, std::string> watch_network_changes(std::function<void()> changed);

}  // namespace ornel::platform
