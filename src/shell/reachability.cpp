/*
 * Probes the editor host with a TCP handshake and keeps the time of the last success in one locked
 * process-wide value, which last_good_reachability reads.
 */
#include "shell/reachability.h"

#include <cstdlib>

#include "core/locked.h"
#include "core/url.h"
#include "platform/tcp_probe.h"
#include "shell/editor_address.h"

namespace ornel {
namespace {

using Clock = std::chrono::steady_clock;

Locked<std::optional<Clock::time_point>>& last_good() {
  static Locked<std::optional<Clock::time_point>> value;
  return value;
}

bool reachable_now() {
  // If the lock fails the time is not stored, but the answer is still true.
  if (auto g = last_good().lock()) **g = Clock::now();
  return true;
}

}  // namespace

bool probe_reachability() { return probe_reachability_of(editor_url()); }

bool probe_reachability_of(std::string_view text) {
  if (std::getenv("ORNEL_OFFLINE_TEST") != nullptr) return false;
  const auto url = parse_url(text);
  // A URL that does not parse or has no host counts as reachable without any connection.
  if (!url || url->host.empty()) return reachable_now();
  const auto port = url->port ? url->port : default_port(url->scheme);
  if (!port) return reachable_now();
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  std::string host = url->host;
  // Brackets around an IPv6 literal are stripped before connecting, e.g. "[::1]" becomes "::1".
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (!platform::tcp_reachable(host, *port, deadline)) return false;
  return reachable_now();
}

std::optional<Clock::time_point> last_good_reachability() {
  auto g = last_good().lock_anyway();
  return *g;
}

}  // namespace ornel
