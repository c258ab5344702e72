// The page-side host scripts that the program puts into editor pages, embedded from pages/:
// BRIDGE_HOST_SCRIPT for the hidden MCP editor window, LIVE_HOST_SCRIPT for the desktop
// editor windows. Each reads as the script's text (std::string_view).
#pragma once

#include <string>
#include <string_view>

namespace ornel::mcp {

// An embedded page script, looked up by its file name when its text is read.
struct HostScript {
  std::string_view file;

  std::string_view text() const;
  operator std::string_view() const { return text(); }  // NOLINT: reads as its text
  std::string str() const { return std::string(text()); }
};

inline constexpr HostScript BRIDGE_HOST_SCRIPT{"bridge_host_script.js"};
inline constexpr HostScript LIVE_HOST_SCRIPT{"live_host_script.js"};

}  // namespace ornel::mcp
