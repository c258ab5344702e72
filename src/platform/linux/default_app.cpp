// The default application of a content type through GIO (mimeapps.list).
#include "platform/default_app.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/linux/glib_util.h"

namespace ornel::platform {

// FALSE asks GIO for the default without requiring URI support; no default, or one with neither id
// nor name, gives none.
std::optional<DefaultApp> default_app_for(std::string_view content_type) {
  const std::string type(content_type);
  glib::Ref<GAppInfo> info(g_app_info_get_default_for_type(type.c_str(), FALSE));
  if (!info) return std::nullopt;
  DefaultApp app;
  // Either field may stay empty; the other alone still makes a result.
  if (const char* id = g_app_info_get_id(info.get())) app.id = id;
  if (const char* name = g_app_info_get_display_name(info.get())) app.name = name;
  if (app.id.empty() && app.name.empty()) return std::nullopt;
  return app;
}

// An id GIO cannot resolve to an installed desktop file fails before the association is touched.
std::expected<void, std::string> set_default_app_for(std::string_view content_type,
                                                     std::string_view desktop_id) {
  const std::string id(desktop_id);
  glib::Ref<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
  if (!info) return std::unexpected("applicazione " + id + " non installata");
  const std::string type(content_type);
  glib::Error error;
  if (!g_app_info_set_as_default_for_type(G_APP_INFO(info.get()), type.c_str(), error.out())) {
    // The text carries the GError message, domain and code.
    return std::unexpected(glib::error_text(error.get()));
  }
  return {};
}

}  // namespace ornel::platform
