// The webview runtime's version from the WebKitGTK library the program runs with.
#include "platform/webview_runtime.h"

#include <webkit2/webkit2.h>

#include <fmt/format.h>

namespace ornel::platform {

std::optional<std::string> webview_runtime_version() {
  const unsigned major = webkit_get_major_version();
  if (major == 0) return std::nullopt;
  return fmt::format("{}.{}.{}", major, webkit_get_minor_version(), webkit_get_micro_version());
}

std::optional<std::string> package_full_name() {
#ifdef ORNEL_PACKAGE_FULL_NAME
  return std::string(ORNEL_PACKAGE_FULL_NAME);
#else
  return std::nullopt;
#endif
}

}  // namespace ornel::platform
