// What one command line of the desktop program does, and the queue that hands the command
// lines of second starts to the running instance one main-loop turn at a time.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/locked.h"

namespace ornel {

// The actions a command line can end in; each returns its error text.
struct CommandLineActions {
  std::function<std::expected<void, std::string>()> open_about;
  std::function<std::expected<void, std::string>()> open_website;
  // Brings an editor window to the front, creating one when none exists.
  std::function<std::expected<void, std::string>()> show_main_window;
  // Counts the job and starts it on its own thread; no window opens.
  std::function<void(const std::filesystem::path&)> start_print;
  // Opens an editor window (with the file, or empty); the label of the window.
  std::function<std::expected<std::string, std::string>(
      const std::optional<std::filesystem::path>&)>
      open_editor_window;
};

// The first rule that applies ends the call: --about, --online, an editor link, --print with
// a PDF, else an editor window with the first PDF of the list (or none). The first element is
// the program path and is never read.
[[nodiscard]] std::expected<void, std::string> handle_command_line(
    std::span<const std::string> args, std::string_view production_host,
    std::string_view development_host, const CommandLineActions& actions);

// The elements of a second start's list that are relative paths naming an entry in that
// process's working folder, made absolute against it (the running instance has another
// working folder). Options, links and names that exist nowhere stay as they are.
std::vector<std::string> resolve_against(std::vector<std::string> args,
                                         const std::filesystem::path& working_folder);

// Second starts, first in first out. `schedule` arranges for drain_one() to run on the main
// thread soon (false when that cannot be arranged); `handle` runs one list there.
class SecondInstanceQueue {
 public:
  using Schedule = std::function<bool()>;
  using Handle = std::function<std::expected<void, std::string>(const std::vector<std::string>&)>;

  SecondInstanceQueue(Schedule schedule, Handle handle)
      : m_schedule(std::move(schedule)), m_handle(std::move(handle)) {}

  // Any thread. A list that meets a poisoned lock is dropped.
  void push(std::vector<std::string> args);

  // Main thread: handles the oldest list, if any, then schedules the next turn or stops.
  void drain_one();

  bool draining() const { return m_draining.load(); }

 private:
  void schedule_turn();

  Schedule m_schedule;
  Handle m_handle;
  Locked<std::vector<std::vector<std::string>>> m_queue;
  std::atomic<bool> m_draining{false};
};

}  // namespace ornel
