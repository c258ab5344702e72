// The files the program itself wrote in this run (finished downloads, files saved from a
// page). The received-PDF watcher never announces them: a PDF downloaded into the watched
// Downloads folder is not a received one.
#pragma once

#include <chrono>
#include <filesystem>

#include "core/state_registry.h"
#include "shell/states.h"

namespace ornel {

// How long a written file is remembered.
inline constexpr std::chrono::seconds kRecentWriteLifetime{600};

// Records a path the program has just written (or is about to write): entries recorded
// kRecentWriteLifetime or more before `now` are dropped first, then the path is inserted or
// its time renewed. Without the ReceivedPdfs state, or with its lock poisoned, nothing happens.
void remember_download(const StateRegistry& states, const std::filesystem::path& path);
void remember_download(ReceivedPdfs& received, const std::filesystem::path& path,
                       std::chrono::steady_clock::time_point now);

// The file is one the program wrote (same_file with a remembered path, whatever its age).
// A poisoned lock excludes nothing.
bool is_recent_write(ReceivedPdfs& received, const std::filesystem::path& path);

}  // namespace ornel
