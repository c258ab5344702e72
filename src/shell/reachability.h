// Whether the web editor's host answers a TCP handshake within two seconds.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace ornel {

// The probe of the editor URL's host. Blocks for at most about 2 s: never call it on the
// main thread. ORNEL_OFFLINE_TEST makes it answer false at once.
bool probe_reachability();

// The probe of any URL (the editor URL in the program). A URL without host or port counts
// as reachable.
bool probe_reachability_of(std::string_view url);

// When the probe last ended as reachable.
std::optional<std::chrono::steady_clock::time_point> last_good_reachability();

}  // namespace ornel
