/*
 * Reads and writes the received-documents preferences: two switches and an optional folder list.
 * The file may be an object with the keys notify, background and folders, or an array of up to
 * three values in that order. Any invalid field or duplicate key makes the whole file fall back to
 * the defaults. Writing always emits the object form, with null for an absent list.
 */
#include "shell/received_prefs.h"

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/strings.h"
#include "platform/folders.h"

namespace ornel {
namespace {

struct Invalid {};

// A switch: true or false; anything else makes the file invalid.
[[nodiscard]] std::expected<bool, Invalid> read_switch(const Json* value) {
  // A missing switch reads as true; a JSON null is not a boolean, so it makes the file invalid.
  if (value == nullptr) return true;
  if (!value->is_boolean()) return std::unexpected(Invalid{});
  return value->get<bool>();
}

// The folder list: null or missing is absent; otherwise an array of texts.
[[nodiscard]] std::expected<std::optional<std::vector<fs::path>>, Invalid> read_folders(
    const Json* value) {
  // Null and missing both mean no list, which later falls back to the downloads folder; an empty
  // array is a present, empty list.
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_array()) return std::unexpected(Invalid{});
  std::vector<fs::path> folders;
  for (const Json& entry : *value) {
    if (!entry.is_string()) return std::unexpected(Invalid{});
    folders.emplace_back(entry.get<std::string>());
  }
  return folders;
}

[[nodiscard]] std::expected<ReceivedPrefs, Invalid> read_fields(const Json* notify,
                                                                const Json* background,
                                                                const Json* folders) {
  ReceivedPrefs prefs;
  auto n = read_switch(notify);
  auto b = read_switch(background);
  auto f = read_folders(folders);
  // All three fields are read first, and any single invalid one rejects the whole file.
  if (!n || !b || !f) return std::unexpected(Invalid{});
  prefs.notify = *n;
  prefs.background = *b;
  prefs.folders = std::move(*f);
  return prefs;
}

[[nodiscard]] std::expected<ReceivedPrefs, Invalid> read_document(const JsonDocument& doc) {
  const Json& value = doc.value;
  if (value.is_array()) {
    if (value.size() > 3) return std::unexpected(Invalid{});
    // A short array leaves the later fields missing, e.g. [false] gives notify false, background
    // true and no folder list.
    auto at = [&value](std::size_t i) { return i < value.size() ? &value[i] : nullptr; };
    return read_fields(at(0), at(1), at(2));
  }
  if (!value.is_object()) return std::unexpected(Invalid{});
  const Json* members[3] = {};
  const std::string_view keys[3] = {"notify", "background", "folders"};
  for (std::size_t i = 0; i < 3; ++i) {
    // A repeated key rejects the file instead of letting one occurrence win; each key is checked
    // by its JSON pointer, such as "/notify".
    if (doc.has_duplicate("/" + json_pointer_token(keys[i]))) return std::unexpected(Invalid{});
    const auto it = value.find(std::string(keys[i]));
    if (it != value.end()) members[i] = &*it;
  }
  return read_fields(members[0], members[1], members[2]);
}

}  // namespace

std::optional<fs::path> received_prefs_path(const DataDir& dir) {
  return data_file(dir, kReceivedPrefsFile);
}

ReceivedPrefs read_received_prefs(const fs::path& path) {
  const auto doc = read_settings_json(path);
  if (!doc) return {};
  // An unreadable file and an invalid document both give the default preferences, with no error
  // reported.
  return read_document(*doc).value_or(ReceivedPrefs{});
}

ReceivedPrefs load_received_prefs(const DataDir& dir) {
  const auto path = received_prefs_path(dir);
  return path ? read_received_prefs(*path) : ReceivedPrefs{};
}

std::expected<void, std::string> write_received_prefs(const fs::path& path,
                                                      const ReceivedPrefs& prefs) {
  OrderedJson j;
  j["notify"] = prefs.notify;
  j["background"] = prefs.background;
  if (prefs.folders) {
    OrderedJson list = OrderedJson::array();
    for (const fs::path& folder : *prefs.folders) {
      // A folder whose native name is not valid UTF-8 ends the write with an error before any
      // bytes are written.
      if (!is_valid_utf8(folder.native())) return std::unexpected(std::string(kInvalidUtf8Path));
      list.push_back(folder.native());
    }
    j["folders"] = std::move(list);
  } else {
    j["folders"] = nullptr;
  }
  return write_settings_bytes(path, dump_pretty(j), "scrittura ricevuti: ");
}

std::vector<fs::path> received_folders_or_default(
    const std::optional<std::vector<fs::path>>& folders,
    const std::optional<fs::path>& default_folder) {
  // A present list is returned even when empty, so only an absent list uses the default folder;
  // with no default either, the result is empty.
  if (folders) return *folders;
  if (default_folder) return {*default_folder};
  return {};
}

std::vector<fs::path> received_folders(const ReceivedPrefs& prefs) {
  return received_folders_or_default(prefs.folders, platform::downloads_dir());
}

bool path_differs(const fs::path& a, const fs::path& b) { return !same_path(a, b); }

}  // namespace ornel
