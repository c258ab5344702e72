/*
 * Runs at most one background watch per process. The watch sends a tools list-changed notice once
 * the bridge state reaches Ready, and stops quietly if the state closes first.
 */
#include "mcp/tools_changed.h"

namespace ornel::mcp {

void spawn_tools_changed_notifier(std::shared_ptr<BridgeStateWatch> state,
                                  std::atomic<bool>& started, std::shared_ptr<Peer> peer,
                                  asio::any_io_executor executor) {
  // The flag is set even when state or peer is missing, so a later call never starts a watch.
  if (started.exchange(true) || !state || !peer) return;
  const std::uint64_t seen = state->snapshot().version;
  asio::co_spawn(executor, notify_tools_list_changed(std::move(state), seen, std::move(peer)),
                 asio::detached);
}

Task<void> notify_tools_list_changed(std::shared_ptr<BridgeStateWatch> state, std::uint64_t seen,
                                     std::shared_ptr<Peer> peer) {
  for (;;) {
    auto now = state->snapshot();
    if (std::holds_alternative<BridgeReady>(now.value)) break;
    seen = now.version;
    if (co_await state->wait_change(seen) == WatchWait::Closed) co_return;
  }
  (void)peer->notify("notifications/tools/list_changed", Json::object());
}

}  // namespace ornel::mcp
