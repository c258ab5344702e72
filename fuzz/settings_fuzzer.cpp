// The MCP settings file as anyone could have left it: any bytes give settings (the
// defaults at worst), and settings written out read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mcp/prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ornel::mcp::McpPrefs prefs = ornel::mcp::parse_mcp_prefs(text);
  if (auto written = ornel::mcp::format_mcp_prefs(prefs)) {
    if (!(ornel::mcp::parse_mcp_prefs(*written) == prefs)) std::abort();
  }
  return 0;
}
