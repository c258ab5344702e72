/*
 * Reads and writes the MCP settings file. Loading locates settings.json under the MCP data folder,
 * reads at most kSettingsCap bytes and parses it, and any failure on that path yields default
 * McpPrefs. Parsing accepts an object with optional "enabled" and "folders", or an array of at
 * most two elements in that order. A wrong type, or a duplicated known key in the object form,
 * rejects the whole file. Saving always writes the object form with owner-only rights.
 * ensure_mcp_folder and pick_mcp_folder reload the file, append a folder only when same_path
 * matches none, and save, so each edit starts from the file's current content.
 */
#include "mcp/prefs.h"

#include <memory>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/sys_error.h"
#include "mcp/private_files.h"

namespace ornel::mcp {
namespace {

// Settings files are small; anything larger is not ours and reads as invalid.
constexpr std::size_t kSettingsCap = 1024 * 1024;

// A non-boolean rejects the file, and prefs is left as it was.
bool read_enabled(const Json& value, McpPrefs& prefs) {
  if (!value.is_boolean()) return false;
  prefs.enabled = value.get<bool>();
  return true;
}

// The list is cleared first; a non-string item returns false partway, but the caller then discards
// prefs.
bool read_folders(const Json& value, McpPrefs& prefs) {
  if (!value.is_array()) return false;
  prefs.folders.clear();
  for (const Json& item : value) {
    if (!item.is_string()) return false;
    prefs.folders.emplace_back(item.get<std::string>());
  }
  return true;
}

std::optional<McpPrefs> read_prefs(const JsonDocument& doc) {
  McpPrefs prefs;
  const Json& v = doc.value;
  if (v.is_object()) {
    // Either known key appearing twice rejects the file; other keys are ignored, whether repeated
    // or not.
    if (doc.has_duplicate("/enabled") || doc.has_duplicate("/folders")) return std::nullopt;
    if (auto it = v.find("enabled"); it != v.end() && !read_enabled(*it, prefs))
      return std::nullopt;
    if (auto it = v.find("folders"); it != v.end() && !read_folders(*it, prefs))
      return std::nullopt;
    return prefs;
  }
  // The array form maps [] to the defaults, [true] to enabled with no folders, and [true, ["/a"]]
  // to both; three or more elements are invalid.
  if (v.is_array() && v.size() <= 2) {
    if (v.size() >= 1 && !read_enabled(v[0], prefs)) return std::nullopt;
    if (v.size() == 2 && !read_folders(v[1], prefs)) return std::nullopt;
    return prefs;
  }
  return std::nullopt;
}

// Strips a library prefix ending in "] ", so "[json.exception.x] msg" becomes "msg"; any other
// text is returned whole.
std::string json_error_text(const std::exception& ex) {
  std::string what = ex.what();
  if (const auto pos = what.find("] ");
      what.starts_with("[json.exception") && pos != std::string::npos) {
    what.erase(0, pos + 2);
  }
  return what;
}

}  // namespace

std::optional<fs::path> mcp_data_folder(const AppDataDir& app_data) {
  // An undetermined application-data folder gives no MCP folder, and therefore no settings path
  // either.
  if (!app_data) return std::nullopt;
  return *app_data / kMcpFolderName;
}

std::optional<fs::path> mcp_prefs_path(const AppDataDir& app_data) {
  auto folder = mcp_data_folder(app_data);
  if (!folder) return std::nullopt;
  return *folder / kMcpSettingsFileName;
}

McpPrefs parse_mcp_prefs(std::string_view text) {
  auto doc = parse_json_document(text);
  // Text that is not JSON reads as the defaults, the same as a structurally invalid document.
  if (!doc) return {};
  return read_prefs(*doc).value_or(McpPrefs{});
}

McpPrefs load_mcp_prefs(const AppDataDir& app_data) {
  auto path = mcp_prefs_path(app_data);
  if (!path) return {};
  // A missing, unreadable or oversized file yields the defaults rather than an error.
  auto text = read_file_capped(*path, kSettingsCap);
  if (!text) return {};
  return parse_mcp_prefs(*text);
}

std::expected<std::string, std::string> format_mcp_prefs(const McpPrefs& prefs) {
  OrderedJson out = OrderedJson::object();
  out["enabled"] = prefs.enabled;
  OrderedJson folders = OrderedJson::array();
  // Each path is written as its native string, so the writer sees the exact bytes of the path.
  for (const fs::path& f : prefs.folders) folders.push_back(f.native());
  out["folders"] = std::move(folders);
  try {
    // The strict writer, so that a path that is not UTF-8 fails instead of being altered.
    return out.dump(2);
  } catch (const std::exception& ex) {
    return std::unexpected(json_error_text(ex));
  }
}

std::expected<void, std::string> save_mcp_prefs(const AppDataDir& app_data, const McpPrefs& prefs) {
  auto path = mcp_prefs_path(app_data);
  if (!path) return std::unexpected(std::string(kNoMcpDataFolder));
  // The folder is ensured before formatting, so it can be created even when formatting then fails.
  if (auto made = ensure_private_folder(path->parent_path()); !made) {
    return std::unexpected(system_error_text(made.error()));
  }
  auto text = format_mcp_prefs(prefs);
  if (!text) return std::unexpected(text.error());
  AtomicWriteOptions options;
  options.mode = fs::perms::owner_read | fs::perms::owner_write;
  if (auto written = replace_file(*path, *text, options); !written) {
    return std::unexpected(system_error_text(written.error()));
  }
  return {};
}

std::expected<fs::path, std::string> ensure_mcp_folder(const AppDataDir& app_data,
                                                       const std::optional<fs::path>& documents) {
  // Without a Documents folder, nothing is created and the settings are not touched.
  if (!documents) return std::unexpected(std::string(kNoDocumentsFolder));
  const fs::path folder = *documents / kMcpDocumentsFolderName;
  if (auto made = ensure_private_folder(folder); !made) {
    return std::unexpected("Cannot create \"" + display_path(folder) + "\": " + system_error_text(made.error()));
  }
  McpPrefs prefs = load_mcp_prefs(app_data);
  for (const fs::path& f : prefs.folders) {
    // An already listed folder returns at once, without rewriting the settings.
    if (same_path(f, folder)) return folder;
  }
  prefs.folders.push_back(folder);
  if (auto saved = save_mcp_prefs(app_data, prefs); !saved) return std::unexpected(saved.error());
  return folder;
}

FolderPickSlot folder_pick_slot(asio::any_io_executor executor) {
  auto [sender, receiver] = OneShot<std::optional<FolderAnswer>>::make(std::move(executor));
  // Sharing the sender lets every copy of the callback feed the one receiver.
  auto shared = std::make_shared<OneShot<std::optional<FolderAnswer>>::Sender>(std::move(sender));
  FolderPickDone complete = [shared](std::optional<FolderAnswer> answer) {
    shared->send(std::move(answer));
  };
  return FolderPickSlot{std::move(complete), std::move(receiver)};
}

Task<std::expected<bool, std::string>> pick_mcp_folder(AppDataDir app_data, FolderPicker& picker,
                                                       std::optional<std::string> parent_window) {
  // The slot is bound to the coroutine's own executor, so the dialog's answer resumes the
  // coroutine there, whichever thread the dialog answers on.
  FolderPickSlot slot = folder_pick_slot(co_await asio::this_coro::executor);
  picker.pick_folder(
      FolderDialogRequest{std::string(localized(kMcpFolderDialogTitle)), std::move(parent_window)},
      std::move(slot.complete));
  std::optional<std::optional<FolderAnswer>> answer = co_await slot.answer.receive();
  // An empty outer optional means the callback delivered nothing; an empty inner one means the
  // dialog was closed. Both return false.
  if (!answer || !*answer) co_return false;

  fs::path folder;
  if (const auto* path = std::get_if<fs::path>(&**answer)) {
    folder = *path;
  } else {
    // An answer that is not a path is a FolderUrl; a URL that does not convert to a local path
    // fails with an error naming it.
    const std::string& url = std::get<FolderUrl>(**answer).url;
    auto local = file_url_to_path(url);
    if (!local) co_return std::unexpected("the chosen folder is not a local path: " + url);
    folder = std::move(*local);
  }

  McpPrefs prefs = load_mcp_prefs(app_data);
  bool listed = false;
  // The chosen folder is moved into the list only when same_path matches no listed entry; the
  // settings are saved either way.
  for (const fs::path& f : prefs.folders) listed = listed || same_path(f, folder);
  if (!listed) prefs.folders.push_back(std::move(folder));
  if (auto saved = save_mcp_prefs(app_data, prefs); !saved)
    co_return std::unexpected(saved.error());
  co_return true;
}

}  // namespace ornel::mcp
