// The process-wide answer to whether the web editor can be reached: pending until the first
// check, then online or offline with what decided it. A change is pushed to every editor
// page, and going online brings windows on the unreachable page back to the editor.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "host/app.h"
#include "platform/network_monitor.h"

namespace ornel {

enum class ConnectivitySource { System, Probe };

struct ConnectivityState {
  bool online = false;
  ConnectivitySource source = ConnectivitySource::System;
  bool operator==(const ConnectivityState&) const = default;
};

// The current answer; none while pending (or when its lock is unusable).
std::optional<ConnectivityState> connectivity_snapshot();

// {"online":…,"source":"system"|"probe"} in that key order.
OrderedJson connectivity_object(const ConnectivityState& state);
std::string connectivity_json(const ConnectivityState& state);

// The answer from the system's level: no level or anything short of full access is
// offline (source system) without a probe; full access asks the probe.
ConnectivityState determine_connectivity(const std::optional<platform::NetworkLevel>& level,
                                         const std::function<bool()>& probe);

// One check on a new thread, unless a check is deciding already (the request is dropped).
void spawn_connectivity_check(host::App& app);

// The rest of a check once its answer is known: the slot is updated and, on a change, the
// pages are told and (going online) windows on the unreachable page go to the editor.
// Blocks for the main thread's answers: never call it on the main thread.
void apply_connectivity(host::App& app, const ConnectivityState& state);

// The system's network-status notices and the watch that checks again while offline.
void start_connectivity_watch(host::App& app);

// Empties the slot again (pending) and clears the check flag; for tests.
void reset_connectivity_for_tests();

}  // namespace ornel
