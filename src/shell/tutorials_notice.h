// The tutorials notice: the file that says the user answered it, and whether the editor
// pages were offered the tutorials in this run.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/settings.h"

namespace ornel {

inline constexpr std::string_view kTutorialNoticeFileName = "avviso-tutorial.txt";

// The notice file in the data folder; none without one.
std::optional<std::filesystem::path> tutorial_notice_file(const DataDir& dir);

// Set once the tutorials were offered to an editor page in this run.
std::atomic<bool>& tutorials_offered_this_run();

}  // namespace ornel
