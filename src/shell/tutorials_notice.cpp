/*
 * Locates the notice file through data_file and keeps the per-run flag as a function-local static
 * that every caller and thread shares.
 */
#include "shell/tutorials_notice.h"

namespace ornel {

std::optional<std::filesystem::path> tutorial_notice_file(const DataDir& dir) {
  return data_file(dir, kTutorialNoticeFileName);
}

std::atomic<bool>& tutorials_offered_this_run() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace ornel
