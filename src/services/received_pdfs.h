// Received PDFs: the folder watcher (one pass every 2 seconds on a thread of its own), the
// rule that decides when a file has finished arriving, and the notice window at the
// bottom-right corner of the primary monitor.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/app.h"
#include "shell/states.h"

namespace ornel {

namespace fs = std::filesystem;

inline constexpr std::string_view kReceivedNoticeLabel = "pdf-received";
inline constexpr std::string_view kReceivedNoticePage = "ricevuto";
inline constexpr std::chrono::seconds kReceivedPassInterval{2};
inline constexpr double kNoticeWidth = 380;
inline constexpr double kNoticeHeight = 148;
inline constexpr double kNoticeMargin = 12;

// One entry of a folder listing, as the listing itself gives it (nothing is opened).
struct ListedEntry {
  enum class Kind { File, Directory, Link };
  fs::path path;
  Kind kind = Kind::File;
  std::uint64_t size = 0;
};

// The folder's own entries (subfolders are not entered); none when it cannot be listed.
using FolderLister = std::function<std::optional<std::vector<ListedEntry>>(const fs::path& folder)>;
std::optional<std::vector<ListedEntry>> list_folder(const fs::path& folder);

// A PDF that counts: extension "pdf" in any letter case, a name that begins neither with
// "." nor with "~$", neither a folder nor a link.
bool counts_as_pdf(const ListedEntry& entry);

// What the watcher remembers of one folder.
struct FolderWatch {
  std::set<fs::path> known;                 // present at the first pass, or reported
  std::map<fs::path, std::uint64_t> sizes;  // seen, not reported yet: the last size
  bool seen = false;                        // the first pass has happened
};

// The watcher's passes. A file is announced at the first pass that lists it with the same
// non-zero size as the pass before; files present when a folder starts being watched, and
// files the program wrote itself, are never announced; one notice per pass at most.
class ReceivedWatcher {
 public:
  explicit ReceivedWatcher(FolderLister lister) : m_lister(std::move(lister)) {}

  // One pass over the state's folders. With notices on and a file arrived, the file is
  // stored as the latest received one and returned (the caller shows the notice).
  std::optional<fs::path> pass(ReceivedPdfs& received);

 private:
  FolderWatch& watch_of(const fs::path& folder);

  FolderLister m_lister;
  std::vector<std::pair<fs::path, FolderWatch>> m_watches;
};

// The watcher thread's body: a pass every 2 seconds for the rest of the process.
[[noreturn]] void received_watcher_main(host::App& app);
// Starts it on a detached thread; a thread that cannot be started ends the program.
void start_received_watcher(host::App& app);

// Posts show_received_notice to the main thread; false when it cannot be posted.
[[nodiscard]] bool post_received_notice(host::App& app);
// Shows the notice window, reloading it when it is open. Main thread.
void show_received_notice(host::App& app);

// Where the notice's outer corner goes: 12 logical pixels from the right and bottom edges
// of the monitor's work area.
host::PhysicalPosition notice_position(const host::Monitor& monitor);

}  // namespace ornel
