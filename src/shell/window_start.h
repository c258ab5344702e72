// How an editor window leaves its start page: to the editor when its host answers (or an
// offline copy of the editor is installed), else to the unreachable page. Also the page-load
// check that replaces an editor page by the unreachable page when the host does not answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/app.h"

namespace ornel {

// The marker whose existence says that the editor keeps an offline copy of itself. Set once
// per process (later calls change nothing).
void set_offline_copy_marker_path(std::filesystem::path path);
std::optional<std::filesystem::path> offline_copy_marker_path();
bool offline_copy_available();

// The unreachable page's address.
std::string offline_page_url();

// The body of an editor window's start thread: chooses the editor or the unreachable page
// and navigates the window there (on the main thread). Blocks for the probe.
void reload_or_offline(host::App& app, const std::string& label);

// Starts reload_or_offline on a thread of its own (a thread that cannot start is fatal).
void spawn_window_thread(host::App& app, const std::string& label);

// Probes the editor host; when it does not answer, starts a connectivity check and shows
// the unreachable page in the window. Blocks for the probe.
void check_editor_reachable(host::App& app, const std::string& label);
void spawn_reachability_check(host::App& app, const std::string& label);

// Navigates the window (when it still exists) to the address, on the main thread.
void navigate_on_main(host::App& app, const std::string& label, std::string url);

}  // namespace ornel
