// The one tools-changed notice of a process: sent when the hidden editor becomes ready,
// only if a tool list was answered before that without its announcement.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/runtime.h"
#include "mcp/bridge_state.h"
#include "mcp/session.h"

namespace ornel::mcp {

// Starts `notify_tools_list_changed` on `executor` unless `started` was already set.
void spawn_tools_changed_notifier(std::shared_ptr<BridgeStateWatch> state,
                                  std::atomic<bool>& started, std::shared_ptr<Peer> peer,
                                  asio::any_io_executor executor);

// Waits from version `seen` on until the state is Ready, then sends one
// "notifications/tools/list_changed"; ends silently when the state is closed first.
Task<void> notify_tools_list_changed(std::shared_ptr<BridgeStateWatch> state, std::uint64_t seen,
                                     std::shared_ptr<Peer> peer);

}  // namespace ornel::mcp
