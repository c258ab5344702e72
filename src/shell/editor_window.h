// The editor windows: creating one on the start page with its page scripts, placement and
// handlers; the window list in its fixed order; placements kept in memory and written to
// finestra.json; a document taken from a path to the page of a window.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"
#include "shell/desktop_hooks.h"
#include "shell/window_list.h"

namespace ornel {

namespace fs = std::filesystem;

inline constexpr std::string_view kEditorTitle = "Ornel PDF";
inline constexpr double kEditorWidth = 1400;
inline constexpr double kEditorHeight = 900;
inline constexpr double kEditorMinWidth = 640;
inline constexpr double kEditorMinHeight = 480;

// ---- the window list ----

// The editor windows ("editor-" labels) sorted by window number. Callable from any thread.
std::vector<EditorWindowInfo> list_editor_windows(host::App& app);

// The editor window that had the focus last, while it still exists.
std::optional<std::string> current_editor_label(host::App& app);

// Restores, shows and focuses the window; each step ignores its own failure.
void focus_window_by_label(host::App& app, const std::string& label);

// Records the window's outer position and size (kept while it is maximized; nothing while
// it is minimized).
void capture_window_placement(host::App& app, host::Window& window);

// Writes the window's recorded placement to finestra.json (when the layout is remembered
// and no exit has stopped geometry saving); failures are logged ("geometria finestra").
void save_window_geometry(host::App& app, const std::string& label);

// ---- documents ----

// The first editor window that holds the same file.
std::optional<std::string> find_window_with_path(host::App& app, const fs::path& path);

// Makes the path the window's document, adds it to the recent documents and offers it to
// the page ("not a pdf", "file not found: <path>", "lock poisoned").
[[nodiscard]] std::expected<void, std::string> load_path_into_window(host::App& app,
                                                                     const std::string& label,
                                                                     const fs::path& path);

// Brings forward the window that already holds the file, else loads it into `label`.
[[nodiscard]] std::expected<void, std::string> open_path_in_window(host::App& app,
                                                                   const std::string& label,
                                                                   const fs::path& path);

// ---- window creation ----

// The page scripts of every editor window, in order: the shell script, the live channel's
// host script (when the hooks carry one) and, with ORNEL_HTTPS_LOG present, the diagnostic
// script.
std::vector<std::string> editor_init_scripts(const DesktopHooks& hooks);

// The shell script as pages receive it.
const std::string& page_shell_script();
// The diagnostic script with its endpoint filled in.
std::string https_log_script();

// Opens an editor window (with the file, or empty), or brings forward the window that
// already holds the file; the label of the window that shows the request. Main thread.
[[nodiscard]] std::expected<std::string, std::string> open_editor_window(
    host::App& app, const std::optional<fs::path>& path);

// The window's events that the shell keeps track of: placement, focus, the close request,
// dropped files, downloads, and the clean-up of its records when it is destroyed.
void on_editor_window_event(host::App& app, const std::string& label, host::Window& window,
                            host::WindowEvent& event);

// The clipboard-read requests of the editor hosts' https pages are granted; every other
// request keeps the webview's own handling.
void on_editor_permission_request(host::PermissionRequestEvent& request);

// Brings an editor window to the front, opening one when none exists.
[[nodiscard]] std::expected<void, std::string> show_main_window(host::App& app);

}  // namespace ornel
