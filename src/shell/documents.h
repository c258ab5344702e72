// The document of each editor window: what the shell offers a page, what the page may fetch
// and where it may save.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/paths.h"
#include "core/state_registry.h"
#include "shell/states.h"
#include "shell/window_list.h"

namespace ornel {

inline constexpr std::uint64_t kMaxOpenBytes = 83'886'080;  // 80 MiB

struct OpenNotice {
  std::string path;
  std::string name;
  std::string mime = "application/pdf";
  std::uint64_t size = 0;
};

OpenNotice build_open_notice(const fs::path& path);
OrderedJson open_notice_object(const OpenNotice& notice);
std::string open_notice_json(const OpenNotice& notice);

// The guarded page call that offers the notice to a page.
std::string open_from_path_script(const OpenNotice& notice);

// The first editor window (in list order) that holds the same file as `path`.
std::optional<std::string> find_window_with_path(const StateRegistry& states,
                                                 std::span<const EditorWindowInfo> windows, const fs::path& path);

// Records the path as the window's document ("not a pdf", "file not found: ...", "lock
// poisoned") and returns the notice to offer; the caller adds the recent entry and calls the page.
[[nodiscard]] std::expected<OpenNotice, std::string> record_window_document(
    Documents* documents, const std::string& label, const fs::path& path);

// The notice of the window's document, or none.
std::optional<OpenNotice> pending_open_notice(Documents& documents, const std::string& label);

// The bytes of the window's own document (at most `limit`); records the argument's spelling
// as the window's loaded document. A file that grows past the limit while it is read is
// refused, not cut short.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> load_open_file(
    Documents& documents, const std::string& label, const std::string& path_arg,
    std::uint64_t limit = kMaxOpenBytes);

// Saves the page's document over the window's current document only, atomically.
[[nodiscard]] std::expected<void, std::string> save_file_path(Documents& documents,
                                                              const std::string& label,
                                                              const std::string& path_arg,
                                                              std::string_view base64,
                                                              std::uint64_t limit = kMaxSaveBytes);

}  // namespace ornel
