// A "--print" of the command line: the job on its own thread with the dialog printer, the
// editor fallback and the exit once the program has nothing left to do.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "host/app.h"

namespace ornel {

using OpenEditorWindow =
    std::function<std::expected<std::string, std::string>(const std::filesystem::path&)>;

// Main thread.
void start_command_line_print(host::App& app, std::filesystem::path path,
                              OpenEditorWindow open_editor_window);

}  // namespace ornel
