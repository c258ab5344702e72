// What an editor window's events do beyond its placement: the close request that asks the
// page first when it may hold unsaved work, the files dropped on the window, downloads, and
// the auxiliary windows that close with the last editor window.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/language.h"
#include "host/app.h"

namespace ornel {

// True when the window may close now; otherwise the close was held back and the page was
// sent "window.close" (its close guard decides, and closes through `close_window`).
[[nodiscard]] bool on_editor_close_requested(host::App& app, const std::string& label);

// Asks every window whose label does not begin with "editor-" to close; failures ignored.
void close_auxiliary_windows(host::App& app);

// After an editor window was destroyed: the auxiliary windows close with the last editor
// window unless background mode keeps the program running.
void close_auxiliary_windows_after(host::App& app, const std::string& destroyed_label);

// A drop of files on an editor window: repeated drops within 2 s are ignored, files that
// are not PDFs are listed in a warning, the first PDF is opened in the window.
void on_editor_files_dropped(
    host::App& app, const std::string& label, const std::vector<std::string>& paths,
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// A path of a drop that may be opened: a ".pdf" name whose first 1024 bytes hold "%PDF-".
bool is_droppable_pdf(const std::filesystem::path& path);

// The text of the rejected-files warning for these paths.
std::string rejected_files_text(const std::vector<std::filesystem::path>& rejected,
                                LanguageIndex language);

// The About window's handler: when it is destroyed, its owner editor window is enabled
// again and gets the focus.
void on_about_window_event(host::App& app, const std::string& owner_label,
                           host::WindowEvent& event);

}  // namespace ornel
