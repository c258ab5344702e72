#include "mcp/host_scripts.h"

#include <ornel/embedded_pages.h>

#include <cstdio>
#include <cstdlib>

namespace ornel::mcp {
namespace {

std::string_view embedded_script(std::string_view name) {
  const auto script = embedded::pages::find(name);
  if (!script) {
    // A build without the script is broken: no page would ever reach the program.
    std::fprintf(stderr, "[ornel-desktop] script della pagina mancante: %.*s\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return *script;
}

}  // namespace

const std::string_view BRIDGE_HOST_SCRIPT = embedded_script("bridge_host_script.js");
const std::string_view LIVE_HOST_SCRIPT = embedded_script("live_host_script.js");

}  // namespace ornel::mcp
