// Where the shell extension finds the per-user logging switch (the key-store file the desktop
// program writes in its application-data folder) and its log file (the temporary folder).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ornel::shellext {

namespace fs = std::filesystem;

// Kept in agreement with the desktop program's key store.
inline constexpr std::string_view kApplicationId = "it.ornel.pdf.desktop";
inline constexpr std::string_view kKeyStoreFile = "registro.json";
inline constexpr std::string_view kProgramKey = "Software\\Ornel\\PDF";
inline constexpr std::string_view kThumbnailLoggingValue = "ThumbnailLogging";
inline constexpr std::string_view kLogFileName = "ornel-thumb.log";

// $XDG_CONFIG_HOME (when absolute, else ~/.config) / the application id / "registro.json".
std::optional<fs::path> key_store_path();

// $TMPDIR when absolute, else /tmp.
fs::path temp_folder();

// The log file in the temporary folder.
std::optional<fs::path> thumbnail_log_path();

// On when "ThumbnailLogging" under the program's key holds a non-zero number that fits in 32
// bits ("dword", or "qword" up to 0xFFFFFFFF). A missing or unreadable store, a missing
// value, another type or any malformed content means off.
bool thumbnail_logging_from_text(std::string_view store_text);
bool read_thumbnail_logging(const fs::path& store_file);

}  // namespace ornel::shellext
