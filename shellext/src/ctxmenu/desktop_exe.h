// Where the context-menu command finds the desktop program it starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ornel::shellext {

namespace fs = std::filesystem;

inline constexpr std::string_view kDesktopExeName = "ornel-desktop";

// The full path of the library's own file (the module the calling code is part of).
std::optional<fs::path> module_path();

// The desktop program beside the library, else one folder up, else the first one on PATH
// (absolute entries only). Beside and one folder up are tried only when the library's folder
// has a parent.
std::optional<fs::path> find_desktop_exe(const fs::path& module);

}  // namespace ornel::shellext
