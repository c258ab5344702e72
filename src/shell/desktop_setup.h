// The desktop program's setup step, run once on the main thread when the event loop starts:
// it wires the process to what runs beside the windows, loads the state that survives
// restarts, and handles the program's own command line. Also the hand-over of second starts.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"
#include "shell/desktop_hooks.h"

namespace ornel {

// The offline-copy marker of the application-data folder.
inline constexpr std::string_view kOfflineCopyMarker = "editor-offline-sw";

// The setup steps in their order; `args` is the process's argument list (program path
// first). An error is the error of the command line (the program then ends).
[[nodiscard]] std::expected<void, std::string> setup_desktop(host::App& app, bool startup_task,
                                                             const std::vector<std::string>& args);

// The single-instance callback: a second start's arguments, its relative paths made absolute
// against its own working folder, are queued and handled one per main-loop turn.
host::SecondInstanceHandler second_instance_handler();

// What one command line does (About, web site, editor link, print, or an editor window).
[[nodiscard]] std::expected<void, std::string> handle_command_line(
    host::App& app, const std::vector<std::string>& args);

// The shell operations handed to the assistants' live host.
ShellHooks shell_hooks(host::App& app);

// The current editor window's document; none without a window or when its page reports
// no document.
std::optional<CurrentDocument> current_document(host::App& app);

// The application-wide menu listener: the frame's own items, else the menu command for the
// focused editor window (the last one when none has the focus).
void on_app_menu_event(host::App& app, std::string_view label, std::string_view id);

// The process's own arguments (program path first).
std::vector<std::string> process_arguments();

}  // namespace ornel
