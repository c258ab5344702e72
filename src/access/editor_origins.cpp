/*
 * Works out the production and development editor origins, both https on the configured hosts; a
 * build with ORNEL_DEV_OVERRIDES may replace the development origin from an environment variable
 * read once.
 */
#include "access/editor_origins.h"

#include <cstdlib>

#include "core/log.h"
#include "core/url.h"

namespace ornel {

EditorOrigins editor_origins_from(const EditorHosts& hosts,
                                  const std::optional<std::string>& override_origin) {
  EditorOrigins origins{"https://" + hosts.production, "https://" + hosts.development};
  if (!override_origin || override_origin->empty()) return origins;
  const auto url = parse_url(*override_origin);
  const bool loopback = url && url->host == "127.0.0.1" &&
                        (url->scheme == "http" || url->scheme == "https") && url->path == "/" &&
                        !url->query && !url->fragment && url->username.empty();
  if (!loopback) {
    log_fmt("ORNEL_DEV_EDITOR_ORIGIN ignorato: ammesso solo http://127.0.0.1 con una porta ({})",
            *override_origin);
    return origins;
  }
  origins.development = url->origin();
  return origins;
}

const EditorOrigins& editor_origins() {
  static const EditorOrigins origins = [] {
#if defined(ORNEL_DEV_OVERRIDES)
    const char* value = std::getenv("ORNEL_DEV_EDITOR_ORIGIN");
    return editor_origins_from(app_context().editor,
                               value == nullptr ? std::nullopt : std::optional<std::string>(value));
#else
    return editor_origins_from(app_context().editor, std::nullopt);
#endif
  }();
  return origins;
}

}  // namespace ornel
