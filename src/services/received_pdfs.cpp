/*
 * Watches the received-PDF folders from a thread of its own and tells the main thread when a new
 * PDF has finished arriving. Each pass copies the folder list from the shared ReceivedPdfs state
 * and lists each folder without descending into it. It keeps the entries that count as PDFs and
 * compares their sizes with the previous pass in a per-folder FolderWatch. A file that shows the
 * same non-zero size at two passes in a row is announced. Its path goes into the state's latest
 * slot, and the notice window is then built or reloaded on the main thread at the bottom-right of
 * the primary monitor's work area.
 */
#include "services/received_pdfs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/paths.h"
#include "core/strings.h"
#include "host/local_url.h"
#include "host/window_builder.h"
#include "shell/recent_writes.h"

namespace ornel {
namespace {

// Truncated toward zero and held to the 32-bit range (NaN gives 0).
std::int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  // The bounds are compared as doubles before the cast, so a huge or infinite product, for example
  // from an infinite scale, gives INT32_MAX instead of an undefined conversion.
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int64_t>(t);
}

// notice_position adds its terms in 64 bits, so they cannot overflow before this clamp cuts the
// result back to the int32 range.
std::int32_t saturated(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Empty when no monitor is flagged primary; the notice then keeps whatever position the builder
// gave it.
std::optional<host::Monitor> primary_monitor(const host::App& app) {
  for (const host::Monitor& monitor : app.monitors()) {
    if (monitor.primary) return monitor;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ListedEntry>> list_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that cannot be opened yields no listing at all. An error partway through only stops
  // the loop and keeps the entries already read.
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<ListedEntry> entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    // symlink_status does not follow links, so a link to a PDF is listed as Link and never counts.
    const fs::file_status status = entry.symlink_status(entry_ec);
    if (entry_ec) continue;  // an entry the listing cannot read is skipped
    // Entries that are neither links, folders nor regular files stay Kind::File with size 0.
    ListedEntry listed{entry.path(), ListedEntry::Kind::File, 0};
    if (fs::is_symlink(status)) {
      listed.kind = ListedEntry::Kind::Link;
    } else if (fs::is_directory(status)) {
      listed.kind = ListedEntry::Kind::Directory;
    } else if (fs::is_regular_file(status)) {
      // The size the file system reports; the file itself is not opened.
      const auto size = entry.file_size(entry_ec);
      if (entry_ec) continue;
      listed.size = size;
    }
    entries.push_back(std::move(listed));
  }
  return entries;
}

bool counts_as_pdf(const ListedEntry& entry) {
  if (!is_pdf_path(entry.path)) return false;
  // The prefix check works on a lossy UTF-8 copy, so a name that is not valid UTF-8 can still be
  // tested.
  const std::string name = lossy_utf8(entry.path.filename().native());
  if (name.starts_with('.') || name.starts_with("~$")) return false;
  return entry.kind == ListedEntry::Kind::File;
}

// Folders are matched with same_path, not ==. A folder met for the first time gets an empty watch,
// so its first pass only records its files. The returned reference holds only until a later call
// appends another watch.
FolderWatch& ReceivedWatcher::watch_of(const fs::path& folder) {
  for (auto& [path, watch] : m_watches) {
    if (same_path(path, folder)) return watch;
  }
  return m_watches.emplace_back(folder, FolderWatch{}).second;
}

std::optional<fs::path> ReceivedWatcher::pass(ReceivedPdfs& received) {
  std::vector<fs::path> folders;
  // The list is copied under the lock, so the lock is not held while the folders are being listed.
  if (auto guard = received.folders.lock()) folders = **guard;

  // A folder that is removed and later added back starts over, and the files it holds at that
  // point are taken as already present.
  std::erase_if(m_watches, [&](const auto& entry) {
    return std::none_of(folders.begin(), folders.end(),
                        [&](const fs::path& f) { return same_path(f, entry.first); });
  });

  std::vector<fs::path> arrivals;
  for (const fs::path& folder : folders) {
    std::vector<std::pair<fs::path, std::uint64_t>> listed;
    // A folder that cannot be listed counts as empty for this pass.
    if (auto entries = m_lister(folder)) {
      for (const ListedEntry& entry : *entries) {
        if (counts_as_pdf(entry)) listed.emplace_back(entry.path, entry.size);
      }
    }
    std::set<fs::path> present;
    for (const auto& entry : listed) present.insert(entry.first);
    FolderWatch& watch = watch_of(folder);
    // A file that disappears and comes back is new again.
    std::erase_if(watch.known, [&](const fs::path& p) { return !present.contains(p); });
    std::erase_if(watch.sizes, [&](const auto& e) { return !present.contains(e.first); });
    // The first pass of a folder remembers its PDFs as known and announces none of them.
    if (!watch.seen) {
      for (const auto& [path, size] : listed) watch.known.insert(path);
      watch.seen = true;
      continue;
    }
    std::vector<fs::path> arrived;
    for (const auto& [path, size] : listed) {
      if (watch.known.contains(path)) continue;
      const auto last = watch.sizes.find(path);
      // Worked case: a download listed at 0, then 4096, then 4096 bytes has its size stored at the
      // first two passes and is announced at the third. A size of 0 never matches, so an empty
      // file waits until it grows.
      if (last != watch.sizes.end() && last->second == size && size != 0) {
        watch.sizes.erase(last);
        watch.known.insert(path);
        arrived.push_back(path);
      } else {
        watch.sizes[path] = size;
      }
    }
    // Within one folder, arrivals go in path order; across folders, they follow the order of the
    // state's list.
    std::stable_sort(arrived.begin(), arrived.end());
    arrivals.insert(arrivals.end(), arrived.begin(), arrived.end());
  }

  // Arrivals are marked known even with notices off, so turning notices on later does not announce
  // files that are already there.
  const bool notify = received.notify.load();
  std::optional<fs::path> candidate;
  // The last arrival the program did not write itself wins. Others from the same pass are already
  // known and get no notice of their own.
  for (const fs::path& path : arrivals) {
    if (!is_recent_write(received, path)) candidate = path;
  }
  if (!candidate || !notify) return std::nullopt;
  if (auto guard = received.latest.lock()) **guard = *candidate;
  return candidate;
}

void received_watcher_main(host::App& app) {
  // The watcher lives for the whole loop, so what it remembers about each folder carries over from
  // one pass to the next.
  ReceivedWatcher watcher(list_folder);
  for (;;) {
    // Until the state exists, passes are skipped and the thread only sleeps.
    if (ReceivedPdfs* received = app.state<ReceivedPdfs>()) {
      if (watcher.pass(*received)) (void)post_received_notice(app);
    }
    std::this_thread::sleep_for(kReceivedPassInterval);
  }
}

void start_received_watcher(host::App& app) {
  try {
    // The thread holds the app by reference and never returns, so the app must stay alive for the
    // rest of the process. std::thread reports a failed start by throwing std::system_error.
    std::thread([&app] { received_watcher_main(app); }).detach();
  } catch (const std::system_error& e) {
    log_fmt("pdf ricevuti: il controllo delle cartelle non parte ({})", e.what());
    std::abort();
  }
}

bool post_received_notice(host::App& app) {
  return app.post_to_main([&app] { show_received_notice(app); });
}

host::PhysicalPosition notice_position(const host::Monitor& monitor) {
  const double s = monitor.scale_factor;
  const host::Rect& work = monitor.work_area;
  const std::int64_t right = std::int64_t{work.x} + std::int64_t{work.width};
  const std::int64_t bottom = std::int64_t{work.y} + std::int64_t{work.height};
  // Worked example: a work area at 0,0 of 1920×1040 at scale 1.5 gives 570 + 18 = 588 and 222 + 18
  // = 240, which puts the corner at (1332, 800).
  const std::int64_t x = right - (truncated(kNoticeWidth * s) + truncated(kNoticeMargin * s));
  const std::int64_t y = bottom - (truncated(kNoticeHeight * s) + truncated(kNoticeMargin * s));
  return host::PhysicalPosition{saturated(x), saturated(y)};
}

void show_received_notice(host::App& app) {
  // At most one notice window exists, found by its label. An open one is reloaded and shown again
  // rather than built a second time.
  if (host::WindowPtr open = app.window(kReceivedNoticeLabel)) {
    (void)host::eval_script(*open, "window.location.reload();");
    (void)open->show();
    return;
  }
  auto builder = host::webview_window_builder(app, std::string(kReceivedNoticeLabel),
                                              host::local_page_url(kReceivedNoticePage));
  // The window is built hidden and unfocused and moved to its corner before the first show, so it
  // never appears elsewhere first and does not take focus.
  builder.title("Ornel PDF")
      .inner_size(kNoticeWidth, kNoticeHeight)
      .centered(false)
      .resizable(false)
      .decorations(false)
      .always_on_top(true)
      .visible(false)
      .focused(false);
  auto built = builder.build();
  if (!built) {
    // A build failure is only logged; the next announced file tries again.
    log_menu_failure("pdf ricevuto", built.error());
    return;
  }
  host::Window& window = **built;
  if (const auto monitor = primary_monitor(app)) {
    (void)window.set_outer_position(notice_position(*monitor));
  }
  (void)window.show();
}

}  // namespace ornel
