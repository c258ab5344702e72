// The hidden editor page's state as the MCP side watches it: loading, sent away from the
// editor, loaded without offering its tools, or ready with its announcement.
#pragma once

#include <string>
#include <variant>

#include "mcp/editor_contract.h"
#include "mcp/watched.h"

namespace ornel::mcp {

struct BridgeLoading {};
struct BridgeRedirected {
  std::string url;
};
struct BridgeUnsupported {};
struct BridgeReady {
  EditorReady info;
};

using BridgeState = std::variant<BridgeLoading, BridgeRedirected, BridgeUnsupported, BridgeReady>;

// The watched state the bridge owns and every request reads; closed when the bridge goes.
using BridgeStateWatch = Watched<BridgeState>;

inline const EditorReady* ready_info(const BridgeState& state) {
  const auto* ready = std::get_if<BridgeReady>(&state);
  return ready == nullptr ? nullptr : &ready->info;
}

}  // namespace ornel::mcp
