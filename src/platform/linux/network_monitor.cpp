// The network level from GLib's network monitor (netlink, NetworkManager or portal,
// whichever GIO picks).
#include "platform/network_monitor.h"

#include <gio/gio.h>

#include <atomic>
#include <memory>

namespace ornel::platform {
namespace {

// The level the monitor reported last on the main thread; -1 while nobody watches.
std::atomic<int> g_cached_level{-1};

NetworkLevel read_level(GNetworkMonitor* monitor) {
  if (!g_network_monitor_get_network_available(monitor)) return NetworkLevel::None;
  switch (g_network_monitor_get_connectivity(monitor)) {
    case G_NETWORK_CONNECTIVITY_LOCAL:
      return NetworkLevel::Local;
    case G_NETWORK_CONNECTIVITY_LIMITED:
      return NetworkLevel::Limited;
    case G_NETWORK_CONNECTIVITY_PORTAL:
      return NetworkLevel::Portal;
    case G_NETWORK_CONNECTIVITY_FULL:
      return NetworkLevel::Full;
  }
  return NetworkLevel::None;
}

void on_network_changed(GNetworkMonitor* monitor, gboolean, gpointer user) {
  g_cached_level.store(static_cast<int>(read_level(monitor)));
  (*static_cast<std::function<void()>*>(user))();
}

}  // namespace

std::optional<NetworkLevel> network_level() {
  const int cached = g_cached_level.load();
  if (cached >= 0) return static_cast<NetworkLevel>(cached);
  GNetworkMonitor* monitor = g_network_monitor_get_default();  // not owned
  if (monitor == nullptr) return std::nullopt;
  return read_level(monitor);
}

std::expected<void, std::string> watch_network_changes(std::function<void()> changed) {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  if (monitor == nullptr) return std::unexpected(std::string("nessun monitor di rete"));
  g_cached_level.store(static_cast<int>(read_level(monitor)));
  // The monitor is GIO's process-wide one: the handler stays connected as long as it lives.
  g_signal_connect_data(
      monitor, "network-changed", G_CALLBACK(on_network_changed),
      new std::function<void()>(std::move(changed)),
      [](gpointer user, GClosure*) { delete static_cast<std::function<void()>*>(user); },
      GConnectFlags{});
  return {};
}

}  // namespace ornel::platform
