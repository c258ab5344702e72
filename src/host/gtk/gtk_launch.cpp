// Handing links and files to the system: the default handler, and the file manager.
#include "host/gtk/gtk_app.h"

namespace ornel::host::gtk {
namespace {

using platform::glib::Error;
using platform::glib::error_text;
using platform::glib::Ref;
using platform::glib::String;

}  // namespace

// Text with a URI scheme, such as an http or mailto address, is opened as given. Anything else is
// taken as a file path.
std::expected<void, std::string> GtkApp::open_with_default(std::string_view target) {
  std::string uri;
  const std::string text(target);
  if (String(g_uri_parse_scheme(text.c_str()))) {
    uri = text;
  } else {
    Error error;
    const String made(
        g_filename_to_uri(std::filesystem::absolute(text).c_str(), nullptr, error.out()));
    if (!made)
      return std::unexpected("impossibile aprire " + text + ": " + error_text(error.get()));
    uri = made.str();
  }
  Error error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return std::unexpected("impossibile aprire " + text + ": " + error_text(error.get()));
  }
  return {};
}

// The path must already be absolute, because g_filename_to_uri fails on relative paths and the
// method then returns an error.
std::expected<void, std::string> GtkApp::reveal_in_folder(const std::filesystem::path& path) {
  const String uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return std::unexpected("impossibile aprire " + path.string());
  Error error;
  const Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  bool shown = false;
  if (bus) {
    const gchar* uris[] = {uri.get(), nullptr};
    // Asks the desktop file manager, over the session bus, to show the item selected, waiting at
    // most 3000 ms. The trailing empty string is the startup id.
    const Ref<GVariant, &g_variant_unref> result(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, error.out()));
    shown = static_cast<bool>(result);
  }
  if (shown) return {};
  // With no session bus, no file manager service, an error or a timeout, the parent folder is
  // opened with the default handler instead, and no item is selected.
  return open_with_default(path.parent_path().string());
}

}  // namespace ornel::host::gtk
