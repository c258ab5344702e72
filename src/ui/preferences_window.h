// The preferences window (page "preferenze") and the MCP console window (page
// "console-mcp"): one of each at most, brought forward when asked for again; and the
// record of the last request to show the assistant switch in the preferences.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/language.h"
#include "host/app.h"

namespace ornel {

inline constexpr std::string_view kPreferencesLabel = "preferences";
inline constexpr std::string_view kMcpConsoleLabel = "mcp-console";

inline constexpr Localized kPreferencesTitles = {"Preferenze", "Preferences", "Pr\u00e9f\u00e9rences",
                                                 "Einstellungen", "Preferencias"};
inline constexpr Localized kMcpConsoleTitles = {"Console MCP", "MCP Console", "Console MCP", "MCP-Konsole",
                                                "Consola MCP"};

inline constexpr std::string_view kReloadScript = "window.location.reload();";

// The preferences title of the current UI language.
std::string_view preferences_title();

// Main thread: opens the window, or unminimizes and focuses the open one. Failures are
// logged.
void show_preferences_window(host::App& app);
void show_mcp_console_window(host::App& app);

// Any thread: posts the opening to the main thread; the error when it cannot be posted.
std::expected<void, std::string> run_preferences_window(host::App& app);
std::expected<void, std::string> run_mcp_console_window(host::App& app);

// The running version (major.minor.patch) and the UI language's two-letter code.
std::pair<std::string, std::string> ui_language_code(host::App& app);
// The application-data folder; the temporary folder when it cannot be resolved.
std::filesystem::path app_data_dir(host::App& app);

// The last request to show the assistant switch: its number (1, 2, ... in the process)
// and when it was made.
std::uint64_t record_mcp_prefs_request(std::chrono::steady_clock::time_point now);
// The number of the last request when at most 9 whole seconds have passed since it.
std::optional<std::uint64_t> recent_mcp_prefs_request(std::chrono::steady_clock::time_point now);

}  // namespace ornel
