// The MCP settings (assistant access on or off, authorized folders) in "settings.json" of
// the MCP data folder, read afresh by every reader, and the folder-picking command body.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/language.h"
#include "host/runtime.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

// The application-data folder, when it can be determined.
using AppDataDir = std::optional<fs::path>;

inline constexpr std::string_view kMcpFolderName = "mcp";
inline constexpr std::string_view kMcpSettingsFileName = "settings.json";
inline constexpr std::string_view kNoMcpDataFolder = "cartella dati non disponibile";

struct McpPrefs {
  bool enabled = false;
  std::vector<fs::path> folders;
  bool operator==(const McpPrefs&) const = default;
};

// <app data>/mcp; none without an application-data folder. Does not create it.
std::optional<fs::path> mcp_data_folder(const AppDataDir& app_data);
std::optional<fs::path> mcp_prefs_path(const AppDataDir& app_data);

// Reads the settings; a missing, unreadable or invalid file gives the defaults (off, no
// folders) as a whole. Never fails.
McpPrefs load_mcp_prefs(const AppDataDir& app_data);
McpPrefs parse_mcp_prefs(std::string_view text);

// Writes the settings ("enabled" then "folders", two-space indentation, no final line
// feed), creating the folder 0700 and replacing the file atomically (0600), since other
// processes read it at any moment.
std::expected<void, std::string> save_mcp_prefs(const AppDataDir& app_data, const McpPrefs& prefs);
std::expected<std::string, std::string> format_mcp_prefs(const McpPrefs& prefs);

inline constexpr std::string_view kMcpDocumentsFolderName = "Ornel MCP";
inline constexpr std::string_view kNoDocumentsFolder = "cartella Documenti non disponibile";

// Makes sure "Ornel MCP" exists in the Documents folder (created 0700 when missing) and is
// an authorized folder (appended and saved unless the same path is listed). Its path.
std::expected<fs::path, std::string> ensure_mcp_folder(const AppDataDir& app_data,
                                                       const std::optional<fs::path>& documents);

// What a folder dialog answers: a local path, or a URL to be converted to one.
struct FolderUrl {
  std::string url;
};
using FolderAnswer = std::variant<fs::path, FolderUrl>;

// Called once by the dialog with the chosen folder, or none when it was closed.
using FolderPickDone = std::function<void(std::optional<FolderAnswer>)>;

struct FolderDialogRequest {
  std::string title;
  std::optional<std::string> parent_window;  // label of the window the dialog is modal to
};

// The native folder dialog, answering asynchronously on any thread. The host provides it.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual void pick_folder(FolderDialogRequest request, FolderPickDone done) = 0;
};

// A one-shot slot for a dialog's answer: the callback fills it, the receiver awaits it. A
// callback dropped without being called reads as "nothing chosen".
struct FolderPickSlot {
  FolderPickDone complete;
  OneShot<std::optional<FolderAnswer>>::Receiver answer;
};
FolderPickSlot folder_pick_slot(asio::any_io_executor executor);

inline constexpr Localized kMcpFolderDialogTitle = {
    "Cartella che l\u2019assistente pu\u00f2 usare", "Folder the assistant can use",
    "Dossier que l\u2019assistant peut utiliser", "Ordner, den der Assistent verwenden darf",
    "Carpeta que el asistente puede usar"};

// The body of `mcp_add_folder`: true when a folder was chosen and the settings saved
// (appended unless the same path is listed), false when the dialog was closed.
Task<std::expected<bool, std::string>> pick_mcp_folder(AppDataDir app_data, FolderPicker& picker,
                                                       std::optional<std::string> parent_window);

}  // namespace ornel::mcp
