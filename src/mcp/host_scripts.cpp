#include "mcp/host_scripts.h"

#include <ornel/embedded_pages.h>

#include <cstdio>
#include <cstdlib>

namespace ornel::mcp {

std::string_view HostScript::text() const {
  const auto script = embedded::pages::find(file);
  if (!script) {
    // A build without the script is broken: no page could ever reach the program.
    std::fprintf(stderr, "[ornel-desktop] script della pagina mancante: %.*s\n",
                 static_cast<int>(file.size()), file.data());
    std::abort();
  }
  return *script;
}

}  // namespace ornel::mcp
