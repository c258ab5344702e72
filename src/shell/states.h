// The managed states of the desktop process: shared, mutable data, each field group behind
// its own lock, per-window entries keyed by window label.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/locked.h"
#include "core/state_registry.h"
#include "shell/recents.h"
#include "shell/window_menu.h"

namespace ornel {

namespace fs = std::filesystem;

struct DocumentEntry {
  std::optional<fs::path> path;         // the document offered to the window
  std::optional<fs::path> loaded_path;  // what the page last fetched or saved as
  bool print_pending = false;
  bool operator==(const DocumentEntry&) const = default;
};

struct Documents {
  Locked<std::map<std::string, DocumentEntry>> windows;
};

struct PageReplies {
  Locked<std::map<std::pair<std::string, std::string>, std::optional<std::string>>> replies;
};

struct Menus {
  Locked<std::map<std::string, WindowMenu>> windows;
};

struct Recents {
  Locked<std::vector<RecentDocument>> list;
};

struct HandledCommands {
  Locked<std::set<std::string>> ids;
};

struct UpdatesData {
  std::optional<std::string> latest_build;
  std::map<std::string, std::string> window_builds;
  std::map<std::string, std::string> notified_builds;
};

struct Updates {
  Locked<UpdatesData> data;
};

struct EditorVersionData {
  std::optional<std::string> version;
  std::optional<std::string> radaee;
  std::optional<std::string> build_time;
  std::optional<std::string> build_id;
};

struct EditorVersion {
  Locked<EditorVersionData> data;
};

// A file that is deleted when it is replaced or dropped.
class TempFile {
 public:
  TempFile() = default;
  explicit TempFile(fs::path path) : m_path(std::move(path)) {}
  TempFile(TempFile&& other) noexcept : m_path(std::exchange(other.m_path, std::nullopt)) {}
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  const std::optional<fs::path>& path() const { return m_path; }

 private:
  std::optional<fs::path> m_path;
};

struct PreviewTemp {
  Locked<TempFile> file;
};

struct WindowCloseState {
  Locked<std::set<std::string>> closing;
  Locked<bool> guard;
};

struct Placement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool maximized = false;
  bool operator==(const Placement&) const = default;
};

struct WindowPlacements {
  Locked<std::optional<std::string>> last_focused;
  Locked<std::map<std::string, Placement>> placements;
  std::atomic<bool> geometry_saving_stopped{false};
};

struct UpdateOffer {
  std::string url;
  std::string version;
  std::optional<std::uint32_t> build;
};

struct AppUpdateData {
  std::optional<UpdateOffer> offer;
  bool handed_to_editor = false;
};

struct AppUpdate {
  Locked<AppUpdateData> data;
};

struct ReceivedPdfs {
  Locked<std::vector<fs::path>> folders;
  Locked<std::optional<fs::path>> latest;
  // Files the program itself wrote in this run, with the moment each was recorded.
  Locked<std::map<fs::path, std::chrono::steady_clock::time_point>> recent_writes;
  std::atomic<bool> notify{true};
  std::atomic<bool> background{true};
};

// The desktop side of the assistants' live channel. The records are defined by the
// live-channel code; the tables are used even after a failed holder.
struct LiveWindow;
struct LivePendingCall;

struct Host {
  Locked<std::map<std::string, std::shared_ptr<LiveWindow>>> ready;
  Locked<std::map<std::uint64_t, std::shared_ptr<LivePendingCall>>> pending;
  std::atomic<std::uint64_t> next_call{1};
  // Windows in which an assistant opened or used a document; never removed.
  Locked<std::set<std::string>> assistant_windows;
};

// Registers the thirteen states, empty, in their order.
void register_desktop_states(StateRegistry& registry);

// A copy of the window's DocumentEntry; none for no entry or an unusable lock.
std::optional<DocumentEntry> document_entry(Documents& documents, const std::string& label);

// The has-document flag the page reported for the window; false without an entry.
bool window_has_document(const StateRegistry& states, const std::string& label);

// Drops the entries a destroyed editor window leaves in Documents, Menus, Updates and the
// placements; PageReplies and the closing set keep theirs.
void forget_window_states(const StateRegistry& states, const std::string& label);

}  // namespace ornel
