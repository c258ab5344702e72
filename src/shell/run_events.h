// The desktop process's run events: an exit request is held back while a page has unsaved
// changes or while the program stays in the notification area; an exit that goes through
// saves the current editor window's geometry first; the exit removes the preview folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "shell/window_list.h"

namespace ornel {

// "<temporary folder>/ornel-desktop-<process id>".
std::filesystem::path preview_temp_dir();

// The process-wide quitting flag, set by the quit operation and never cleared.
std::atomic<bool>& quitting_flag();

// Not quitting, and the received-PDF switches "notify" and "background" both on.
bool background_mode_active(host::App& app);

// The open editor windows in number order, with their titles.
std::vector<EditorWindowInfo> editor_windows(host::App& app);

// The last focused editor window while it still exists, else none.
std::optional<std::string> last_focused_editor(host::App& app);

// `on_run_event`: an exit that goes through saves the current editor window's geometry
// with the save_window_geometry hook.
void on_run_event(host::App& app, host::RunEvent& event);

}  // namespace ornel
