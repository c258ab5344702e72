// The user's folders: application data, Documents, Downloads, temporary and runtime folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ornel::platform {

namespace fs = std::filesystem;

// The per-user application-data root: $XDG_CONFIG_HOME when absolute, else ~/.config.
std::optional<fs::path> roaming_app_data();

// The program's own folder in it, named after the application identifier.
std::optional<fs::path> app_data_dir(std::string_view identifier);

// XDG user folders (user-dirs.dirs), falling back to ~/Documents and ~/Downloads.
std::optional<fs::path> documents_dir();
std::optional<fs::path> downloads_dir();

// $TMPDIR when absolute, else /tmp.
fs::path temp_dir();

// $XDG_RUNTIME_DIR when absolute, else none.
std::optional<fs::path> runtime_dir();

std::optional<fs::path> home_dir();

}  // namespace ornel::platform
