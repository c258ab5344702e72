// The origins of the production and development editors, which page addresses and the
// access check are compared with.
#pragma once

#include <optional>
#include <string>

#include "access/app_context.h"

namespace ornel {

// The origin ("https://host" or, for development, "http://127.0.0.1:port") of each editor.
struct EditorOrigins {
  std::string production;
  std::string development;
};

// The editor origins. With development overrides built in, ORNEL_DEV_EDITOR_ORIGIN may
// point the development editor at a server on 127.0.0.1 ("http://127.0.0.1:8123"); any
// other value is ignored with a diagnostic line. Computed once.
const EditorOrigins& editor_origins();
EditorOrigins editor_origins_from(const EditorHosts& hosts,
                                  const std::optional<std::string>& override_origin);

}  // namespace ornel
