/*
 * Keeps the ReceivedPdfs map of paths the program wrote, each with the steady-clock time it was
 * last recorded, and answers whether a file is among them. Both calls work only while holding that
 * map's lock.
 */
#include "shell/recent_writes.h"

#include "core/paths.h"

namespace ornel {

void remember_download(const StateRegistry& states, const std::filesystem::path& path) {
  if (ReceivedPdfs* received = states.find<ReceivedPdfs>()) {
    remember_download(*received, path, std::chrono::steady_clock::now());
  }
}

void remember_download(ReceivedPdfs& received, const std::filesystem::path& path,
                       std::chrono::steady_clock::time_point now) {
  auto guard = received.recent_writes.lock();
  if (!guard) return;
  auto& writes = **guard;
  // Each insert prunes expired entries, which keeps the map bounded by the lifetime. An entry
  // matching by same_path is erased first so that emplace stores the new time instead of keeping
  // the old entry.
  std::erase_if(writes, [&](const auto& entry) {
    return now - entry.second >= kRecentWriteLifetime || same_path(entry.first, path);
  });
  writes.emplace(path, now);
}

bool is_recent_write(ReceivedPdfs& received, const std::filesystem::path& path) {
  auto guard = received.recent_writes.lock();
  if (!guard) return false;
  for (const auto& [written, when] : **guard) {
    if (same_file(written, path)) return true;
  }
  return false;
}

}  // namespace ornel
