// The start at sign-in with no window (the startup task): an XDG autostart entry in the
// user's autostart folder whose command line starts this program with a marker argument.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ornel::platform {

namespace fs = std::filesystem;

inline constexpr std::string_view kStartupTaskId = "OrnelPdfBackground";
inline constexpr std::string_view kStartupTaskName = "Ornel PDF";

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::optional<fs::path> autostart_dir();

// The entry's file in the folder ("OrnelPdfBackground.desktop").
fs::path startup_task_entry(const fs::path& folder);

// One argument of an entry's command line: always quoted, with the characters the format
// reserves escaped, so that no text can add an argument or change the command. None for a
// text with a line break, which an entry cannot hold.
std::optional<std::string> exec_argument(std::string_view argument);

// The entry's text: starts the program with the arguments; none when an argument cannot be
// written.
std::optional<std::string> startup_task_entry_text(const fs::path& program,
                                                   std::span<const std::string> arguments);

// True when the entry exists and its user switched it off (Hidden=true, or the desktop's
// own X-GNOME-Autostart-enabled=false): the program leaves such an entry alone.
bool startup_task_disabled_by_user(const fs::path& entry);

// Enables (writes the entry, atomically) or disables (removes it) the start in `folder`.
// An entry the user switched off is not enabled again. The error is the system's text.
std::expected<void, std::string> set_startup_entry(const fs::path& folder, bool enable,
                                                   const fs::path& program,
                                                   std::span<const std::string> arguments);

// The whole step for this process (its own executable, the marker as its one argument).
// Blocking; every failure ends it silently.
void set_startup_task(bool enable, std::string_view marker);

}  // namespace ornel::platform
