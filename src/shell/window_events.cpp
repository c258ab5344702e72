/*
 * Handles editor-window events. A close request is either let through or turned into a
 * "window.close" command for the page. Dropped files are filtered and the first PDF is opened.
 * Auxiliary windows close when no other editor window remains. Close handling reads the guard flag
 * of WindowCloseState and the dirty flag from Menus, and a label found in the closing set is a
 * close already confirmed. Drops are deduplicated through one process-wide record of the last
 * drop, which all windows share.
 */
#include "shell/window_events.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "core/locked.h"
#include "core/paths.h"
#include "core/strings.h"
#include "shell/desktop_command.h"
#include "shell/editor_window.h"
#include "shell/run_events.h"
#include "shell/states.h"

namespace ornel {
namespace {

constexpr auto kRepeatWindow = std::chrono::seconds(2);
constexpr std::size_t kSignatureScan = 1024;
// At most ten names are listed and the rest become a count; for example, 13 rejected files give
// ten names and "… (+3)".
constexpr std::size_t kListedNames = 10;

constexpr Localized kRejectedTexts = {
    "Ornel PDF apre solo file PDF. Questi file non sono stati aperti:\n\n{files}",
    "Ornel PDF opens PDF files only. These files were not opened:\n\n{files}",
    "Ornel PDF n’ouvre que des fichiers PDF. Ces fichiers n’ont pas été ouverts :\n\n{files}",
    "Ornel PDF öffnet nur PDF-Dateien. Diese Dateien wurden nicht geöffnet:\n\n{files}",
    "Ornel PDF solo abre archivos PDF. Estos archivos no se abrieron:\n\n{files}",
};

// any stays false until the first drop, so the empty initial record never matches, not even an
// empty drop.
struct LastDrop {
  std::vector<std::filesystem::path> paths;
  std::chrono::steady_clock::time_point at;
  bool any = false;
};

Locked<LastDrop>& last_drop() {
  static Locked<LastDrop> record;
  return record;
}

// A lock that yields nothing reads as false, the same as no guard.
bool read_flag(Locked<bool>& flag) {
  auto guard = flag.lock();
  return guard ? **guard : false;
}

bool window_is_dirty(host::App& app, const std::string& label) {
  auto* menus = app.state<Menus>();
  if (menus == nullptr) return false;
  auto guard = menus->windows.lock();
  if (!guard) return false;
  const auto it = (*guard)->find(label);
  return it != (*guard)->end() && it->second.is_dirty;
}

// Records the drop unless it repeats the last one within 2 s; whether it is a repetition.
bool is_repeated_drop(const std::vector<std::filesystem::path>& paths,
                      std::chrono::steady_clock::time_point now) {
  auto guard = last_drop().lock_anyway();
  LastDrop& last = *guard;
  // Paths are compared pairwise and in order with same_path, so the same files in another order
  // count as a new drop. A now earlier than the recorded time also counts as within the window.
  // Example: a drop at t is ignored when repeated at t+1.5 s, but accepted at t+2 s.
  if (last.any && last.paths.size() == paths.size() &&
      std::equal(paths.begin(), paths.end(), last.paths.begin(),
                 [](const auto& a, const auto& b) { return same_path(a, b); }) &&
      (now < last.at || now - last.at < kRepeatWindow)) {
    return true;
  }
  // A drop that is not a repeat replaces the record, so the 2 s window restarts from it.
  last.paths = paths;
  last.at = now;
  last.any = true;
  return false;
}

}  // namespace

bool on_editor_close_requested(host::App& app, const std::string& label) {
  auto* close_state = app.state<WindowCloseState>();
  // Without the close state nothing holds the close back.
  if (close_state == nullptr) return true;
  const bool guard = read_flag(close_state->guard);
  const bool dirty = window_is_dirty(app, label);
  bool confirmed = false;
  // The label is erased as it is read, so one confirmation lets exactly one close through; a later
  // request for the same label goes back to the page.
  if (auto closing = close_state->closing.lock()) confirmed = (*closing)->erase(label) > 0;
  // Closes at once when confirmed or when neither the guard nor the dirty flag is set. For
  // example, guard false and dirty false closes, while dirty true without confirmation is held
  // back.
  if (confirmed || !(guard || dirty)) return true;
  // When the window can no longer be found, no command is sent but the close is still refused.
  if (host::WindowPtr window = app.window(label))
    (void)dispatch_desktop_command(*window, "window.close");
  return false;
}

void close_auxiliary_windows(host::App& app) {
  for (const host::WindowPtr& window : app.windows()) {
    // Null windows, dead windows and labels beginning with the editor prefix are skipped.
    if (!window || !window->alive() || window->label().starts_with(kEditorLabelPrefix)) continue;
    (void)window->request_close();
  }
}

void close_auxiliary_windows_after(host::App& app, const std::string& destroyed_label) {
  const auto windows = list_editor_windows(app);
  // The destroyed window may still be listed, so it is excluded by label; only other editor
  // windows keep the auxiliary windows open.
  const bool others = std::any_of(windows.begin(), windows.end(), [&](const EditorWindowInfo& w) {
    return w.label != destroyed_label;
  });
  if (!others && !background_mode_active(app)) close_auxiliary_windows(app);
}

bool is_droppable_pdf(const std::filesystem::path& path) {
  if (!is_pdf_path(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char buffer[kSignatureScan];
  // A file shorter than the buffer sets failbit; gcount gives the bytes that arrived, and only
  // badbit counts as a read failure.
  in.read(buffer, sizeof buffer);
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad()) return false;
  // The signature may appear anywhere in the scanned bytes, not only at offset 0.
  return std::string_view(buffer, got).find("%PDF-") != std::string_view::npos;
}

std::string rejected_files_text(const std::vector<std::filesystem::path>& rejected,
                                LanguageIndex language) {
  std::string files;
  const std::size_t listed = std::min(rejected.size(), kListedNames);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) files += '\n';
    // Only the file name is shown, converted lossily to UTF-8 so that names which fail to decode
    // still print.
    files += lossy_utf8(rejected[i].filename().string());
  }
  if (rejected.size() > kListedNames) {
    files += "\n… (+" + std::to_string(rejected.size() - kListedNames) + ")";
  }
  return replace_all(localized(kRejectedTexts, language), "{files}", files);
}

void on_editor_files_dropped(host::App& app, const std::string& label,
                             const std::vector<std::string>& paths,
                             std::chrono::steady_clock::time_point now) {
  std::vector<std::filesystem::path> dropped(paths.begin(), paths.end());
  if (is_repeated_drop(dropped, now)) return;
  std::vector<std::filesystem::path> accepted;
  std::vector<std::filesystem::path> rejected;
  // Each path goes to exactly one list, keeping the drop's order; the repeat check has already run
  // on all paths before this filtering.
  for (const auto& path : dropped) (is_droppable_pdf(path) ? accepted : rejected).push_back(path);
  if (!rejected.empty()) {
    host::MessageDialog dialog;
    dialog.title = "Ornel PDF";
    dialog.kind = host::MessageKind::Warning;
    dialog.message = rejected_files_text(rejected, ui_language());
    app.show_message(std::move(dialog));
  }
  // Only the first accepted PDF is opened; any further PDFs in the same drop are not opened.
  if (!accepted.empty()) (void)open_path_in_window(app, label, accepted.front());
}

void on_about_window_event(host::App& app, const std::string& owner_label,
                           host::WindowEvent& event) {
  // Every other window event is ignored.
  if (!std::holds_alternative<host::DestroyedEvent>(event)) return;
  host::WindowPtr owner = app.window(owner_label);
  if (!owner) return;
  (void)owner->set_enabled(true);
  (void)owner->focus();
}

}  // namespace ornel
