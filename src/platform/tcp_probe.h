// Whether a TCP connection to a host can be opened before a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ornel::platform {

// Resolves host:port on a thread of its own and tries every address in parallel, each on
// its own thread. True as soon as one handshake completes; false on an empty or failed
// lookup, when every address fails, or at the deadline. Nothing is sent over the
// connection. The caller never waits past the deadline: late threads finish by themselves.
bool tcp_reachable(const std::string& host, std::uint16_t port,
                   std::chrono::steady_clock::time_point deadline);

}  // namespace ornel::platform
