// The small settings files of the application-data folder: their records, defaults,
// readers (which never fail) and writers (which replace the file atomically).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"

namespace ornel {

namespace fs = std::filesystem;

// The application-data folder, when it can be determined.
using DataDir = std::optional<fs::path>;

inline constexpr std::string_view kNoDataFolder = "cartella dati non disponibile";
// Settings files are small; anything larger is not one of ours and reads as invalid.
inline constexpr std::size_t kSettingsFileCap = 1024 * 1024;

struct ShellPrefs {
  bool check_updates = true;
  bool remember_layout = true;
  bool operator==(const ShellPrefs&) const = default;
};

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct WindowGeometry {
  Rect bounds;
  bool maximized = false;
  bool operator==(const WindowGeometry&) const = default;
};

enum class OpenZoom { FitPage, FitWidth, Last };

struct Zoom {
  enum class Mode { FitPage, FitWidth, Percent } mode = Mode::FitPage;
  std::uint32_t percent = 0;  // meaningful for Percent only
  bool operator==(const Zoom&) const = default;
};

struct ViewPrefs {
  OpenZoom open_zoom = OpenZoom::Last;
  Zoom last_zoom;
  bool operator==(const ViewPrefs&) const = default;
};

struct PanelPrefs {
  std::optional<bool> left;
  std::optional<bool> right;
  bool operator==(const PanelPrefs&) const = default;
};

struct AboutPrefs {
  bool auto_open = true;
};

// Paths in the data folder; none without one.
std::optional<fs::path> data_file(const DataDir& dir, std::string_view name);
std::optional<fs::path> shell_prefs_path(const DataDir& dir);     // impostazioni.json
std::optional<fs::path> window_geometry_path(const DataDir& dir); // finestra.json
std::optional<fs::path> view_prefs_path(const DataDir& dir);      // vista.json
std::optional<fs::path> panel_prefs_path(const DataDir& dir);     // pannelli.json
std::optional<fs::path> about_prefs_path(const DataDir& dir);     // informazioni.json
std::optional<fs::path> editor_language_path(const DataDir& dir); // lingua-editor.txt

ShellPrefs read_shell_prefs(const fs::path& path);
ShellPrefs load_shell_prefs(const DataDir& dir);
[[nodiscard]] std::expected<void, std::string> write_shell_prefs(const fs::path& path,
                                                                 bool check_updates,
                                                                 bool remember_layout);

// None when the file is missing or invalid: no geometry is restored.
std::optional<WindowGeometry> read_window_geometry(const fs::path& path);
[[nodiscard]] std::expected<void, std::string> write_window_geometry(const fs::path& path,
                                                                     const WindowGeometry& g);

ViewPrefs read_view_prefs(const fs::path& path);
ViewPrefs load_view_prefs(const DataDir& dir);
[[nodiscard]] std::expected<void, std::string> write_view_prefs(const fs::path& path,
                                                                const ViewPrefs& prefs);

PanelPrefs read_panel_prefs(const fs::path& path);
[[nodiscard]] std::expected<void, std::string> write_panel_prefs(const fs::path& path,
                                                                 const PanelPrefs& prefs);

bool read_about_prefs(const DataDir& dir);
[[nodiscard]] std::expected<void, std::string> write_about_prefs(const fs::path& path,
                                                                 bool auto_open);

// "auto", "it", "en", "fr", "de" or "es" from lingua-editor.txt (trimmed, case-sensitive).
std::optional<std::string> read_editor_language(const DataDir& dir);
[[nodiscard]] std::expected<void, std::string> write_editor_language(const fs::path& path,
                                                                     std::string_view code);

// Removes the file; a file already missing is not an error.
[[nodiscard]] std::expected<void, std::string> remove_settings_file(const fs::path& path);

std::string_view open_zoom_name(OpenZoom z);
std::optional<OpenZoom> parse_open_zoom(std::string_view text);
OrderedJson zoom_to_json(const Zoom& z);

// Writes bytes as a settings file: creates its folder (the error text is the system's) and
// replaces the file atomically (the error is `prefix` + the system's text).
[[nodiscard]] std::expected<void, std::string> write_settings_bytes(const fs::path& path,
                                                                    std::string_view bytes,
                                                                    std::string_view prefix);

// Reads a JSON settings file: none when missing, unreadable, over the cap, not UTF-8 or not
// exactly one JSON value.
std::optional<JsonDocument> read_settings_json(const fs::path& path);

}  // namespace ornel
