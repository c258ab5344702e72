/*
 * Tracks each editor window's document in the locked map of Documents: path is the file handed to
 * the window, and loaded_path is the file its page actually read. record_window_document sets
 * path, and pending_open_notice describes it for the page. load_open_file accepts only a request
 * for that same file, sets loaded_path and returns the bytes. save_file_path writes only to the
 * loaded_path. find_window_with_path uses both fields to decide which file a window stands for.
 */
#include "shell/documents.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/sys_error.h"

namespace ornel {
namespace {

// The same text is used when the size check fails and when the read itself hits the limit.
constexpr std::string_view kTooLargeToOpen = "file too large to open in the desktop shell";

// Reads the whole file of at most `limit` bytes through one descriptor, so the size check
// and the read see the same file.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_limited(
    const fs::path& path, std::uint64_t limit) {
  auto bytes = read_file_bytes(path, limit);
  if (bytes) return std::move(*bytes);
  // read_file_bytes reports the limit as file_too_large, which maps to the same text as the
  // earlier size check.
  if (bytes.error() == std::errc::file_too_large) {
    return std::unexpected(std::string(kTooLargeToOpen));
  }
  return std::unexpected(system_error_text(bytes.error()));
}

}  // namespace

OpenNotice build_open_notice(const fs::path& path) {
  OpenNotice n;
  n.path = display_path(path);
  n.name = file_name_or_default(path);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A file whose size cannot be read reports 0; mime keeps OpenNotice's default.
  n.size = ec ? 0 : size;
  return n;
}

OrderedJson open_notice_object(const OpenNotice& notice) {
  OrderedJson j;
  // Keys are emitted in this order: path, name, mime, size.
  j["path"] = notice.path;
  j["name"] = notice.name;
  j["mime"] = notice.mime;
  j["size"] = notice.size;
  return j;
}

std::string open_notice_json(const OpenNotice& notice) {
  return dump_compact(open_notice_object(notice));
}

std::string open_from_path_script(const OpenNotice& notice) {
  // The guard makes pages without the handler ignore the call.
  return "window.__ornelOpenFromPath && window.__ornelOpenFromPath(" + open_notice_json(notice) +
         ");";
}

// Returns the first window, in the given order, whose candidate file is the same file as path; no
// Documents state means no match.
std::optional<std::string> find_window_with_path(const StateRegistry& states,
                                                 std::span<const EditorWindowInfo> windows,
                                                 const fs::path& path) {
  Documents* documents = states.find<Documents>();
  if (documents == nullptr) return std::nullopt;
  for (const EditorWindowInfo& w : windows) {
    // A window without an entry counts as empty and never matches.
    const DocumentEntry entry = document_entry(*documents, w.label).value_or(DocumentEntry{});
    const bool has_doc = window_has_document(states, w.label);
    std::optional<fs::path> candidate;
    // Only queued, not yet loaded: the queued file counts.
    if (entry.path && !entry.loaded_path) {
      candidate = entry.path;
    } else if (entry.path && entry.loaded_path) {
      // If both fields name the same file, it counts only while the page reports a document; if
      // they differ, a new file was queued and the queued one counts.
      if (entry.path->native() != entry.loaded_path->native() || has_doc) candidate = entry.path;
    } else if (!entry.path && entry.loaded_path && has_doc) {
      candidate = entry.loaded_path;
    }
    if (candidate && same_file(*candidate, path)) return w.label;
  }
  return std::nullopt;
}

std::expected<OpenNotice, std::string> record_window_document(Documents* documents,
                                                              const std::string& label,
                                                              const fs::path& path) {
  // The extension is checked first, then existence; the status result itself is discarded.
  if (!is_pdf_path(path)) return std::unexpected(std::string("not a pdf"));
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec) return std::unexpected("file not found: " + display_path(path));
  OpenNotice notice = build_open_notice(path);
  // With no Documents the notice is returned without being recorded.
  if (documents != nullptr) {
    auto guard = documents->windows.lock();
    if (!guard) return std::unexpected(std::string(kLockPoisoned));
    (**guard)[label].path = fs::path(notice.path);
  }
  return notice;
}

std::optional<OpenNotice> pending_open_notice(Documents& documents, const std::string& label) {
  const auto entry = document_entry(documents, label);
  if (!entry || !entry->path) return std::nullopt;
  // Built fresh on each call, so the size reflects the file as it is now.
  return build_open_notice(*entry->path);
}

std::expected<std::vector<std::uint8_t>, std::string> load_open_file(Documents& documents,
                                                                     const std::string& label,
                                                                     const std::string& path_arg,
                                                                     std::uint64_t limit) {
  const auto entry = document_entry(documents, label);
  const fs::path asked(path_arg);
  // The request must be the same file as the queued path, compared with same_file rather than by
  // text.
  if (!entry || !entry->path || !same_file(*entry->path, asked)) {
    return std::unexpected(std::string("file is not in the desktop open queue"));
  }
  std::error_code ec;
  const auto size = fs::file_size(asked, ec);
  if (ec) return std::unexpected(system_error_text(ec));
  // Checked before loaded_path is set, so an oversized file is never marked as loaded.
  if (size > limit) return std::unexpected(std::string(kTooLargeToOpen));
  {
    auto guard = documents.windows.lock();
    if (!guard) return std::unexpected(std::string(kLockPoisoned));
    (**guard)[label].loaded_path = asked;
  }
  return read_limited(asked, limit);
}

std::expected<void, std::string> save_file_path(Documents& documents, const std::string& label,
                                                const std::string& path_arg,
                                                std::string_view base64, std::uint64_t limit) {
  if (path_arg.empty()) return std::unexpected(std::string("empty save path"));
  const fs::path path(path_arg);
  if (!is_pdf_path(path)) return std::unexpected(std::string("only PDF files can be saved"));
  const auto entry = document_entry(documents, label);
  // Compared by exact native text, so another spelling of the same file is refused.
  if (!entry || !entry->loaded_path || entry->loaded_path->native() != path_arg) {
    return std::unexpected(std::string("file is not the current desktop document"));
  }
  auto bytes = check_save_size(base64, limit);
  if (!bytes) return std::unexpected(bytes.error());
  // The new content replaces the document atomically. A document reached through a link is
  // saved into the file the link names, so the link stays a link and the file gets the save.
  std::error_code ec;
  // canonical resolves links; if it fails, the path as given is replaced.
  fs::path target = fs::canonical(path, ec);
  if (ec) target = path;
  auto written = replace_file(target, *bytes);
  if (!written) return std::unexpected(system_error_text(written.error()));
  return {};
}

}  // namespace ornel
