// The received-PDF settings (ricevuti.json): the notice and background switches and the
// watched folders, their reader (which never fails), their writer and the folder list the
// watcher takes from them.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/settings.h"

namespace ornel {

inline constexpr std::string_view kReceivedPrefsFile = "ricevuti.json";
inline constexpr std::string_view kInvalidUtf8Path = "path contains invalid UTF-8 characters";

struct ReceivedPrefs {
  bool notify = true;
  bool background = true;
  // Absent: the default folder (Downloads) is watched; present and empty: nothing is.
  std::optional<std::vector<fs::path>> folders;
  bool operator==(const ReceivedPrefs&) const = default;
};

// ricevuti.json in the data folder; none without one.
std::optional<fs::path> received_prefs_path(const DataDir& dir);

// The record in the file. A missing, unreadable or invalid file (a key given twice, a value
// of the wrong type) gives all the defaults. The three values may also come as an array in
// field order, missing trailing values taking their defaults.
ReceivedPrefs read_received_prefs(const fs::path& path);

// The record from the program's data folder, or the defaults without one.
ReceivedPrefs load_received_prefs(const DataDir& dir);

// Writes the record ({"notify", "background", "folders"}, pretty-printed), creating the
// folder first and replacing the file atomically. Errors: the system's text for the folder,
// kInvalidUtf8Path, "scrittura ricevuti: " and the system's text for the file.
[[nodiscard]] std::expected<void, std::string> write_received_prefs(const fs::path& path,
                                                                    const ReceivedPrefs& prefs);

// The configured folders, else the default folder alone, else nothing.
std::vector<fs::path> received_folders_or_default(
    const std::optional<std::vector<fs::path>>& folders,
    const std::optional<fs::path>& default_folder);

// The folders to watch: the configured ones, or the user's Downloads folder.
std::vector<fs::path> received_folders(const ReceivedPrefs& prefs);

// True when the two paths differ component by component.
bool path_differs(const fs::path& a, const fs::path& b);

}  // namespace ornel
