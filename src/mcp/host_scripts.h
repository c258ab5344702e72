// The page-side host scripts that the program puts into editor pages, embedded from pages/:
// BRIDGE_HOST_SCRIPT for the hidden MCP editor window, LIVE_HOST_SCRIPT for the desktop
// editor windows. Read them at run time, not from other static initialisers.
#pragma once

#include <string_view>

namespace ornel::mcp {

extern const std::string_view BRIDGE_HOST_SCRIPT;
extern const std::string_view LIVE_HOST_SCRIPT;

}  // namespace ornel::mcp
