/*
 * Turns one argument list into a single action, and hands argument lists from second starts to the
 * main thread one at a time. handle_command_line tries its rules in a fixed order and returns at
 * the first that applies. resolve_against rewrites relative paths of a second start against that
 * process's folder before they are queued. SecondInstanceQueue shares m_draining between push and
 * drain_one, so at most one turn is scheduled at once; each turn handles one list and then
 * schedules the next or clears the flag.
 */
#include "shell/command_line.h"

#include <system_error>

#include "core/log.h"
#include "shell/launch_args.h"

namespace ornel {

namespace fs = std::filesystem;

std::expected<void, std::string> handle_command_line(std::span<const std::string> args,
                                                     std::string_view production_host,
                                                     std::string_view development_host,
                                                     const CommandLineActions& actions) {
  if (has_flag(args, "--about")) return actions.open_about();
  if (has_flag(args, "--online")) return actions.open_website();
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Any later argument that is an editor link wins over PDFs and --print; a link for the other
    // environment is logged but still opens the editor.
    const auto env = editor_link_environment(args[i], production_host, development_host);
    if (!env) continue;
    if (*env != LinkEnvironment::Prod) {
      log_fmt("link {} in una build per l'altro ambiente: apro l'editor della build",
              link_environment_name(*env));
    }
    return actions.show_main_window();
  }
  const bool print = has_flag(args, "--print");
  const auto pdf = first_pdf_argument(args);
  // --print without a PDF falls through and opens an editor window.
  if (print && pdf) {
    actions.start_print(*pdf);
    return {};
  }
  auto opened = actions.open_editor_window(pdf);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return {};
}

std::vector<std::string> resolve_against(std::vector<std::string> args,
                                         const fs::path& working_folder) {
  // A missing or relative working folder leaves the list as it came.
  if (working_folder.empty() || !working_folder.is_absolute()) return args;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string& a = args[i];
    if (a.empty() || a.starts_with('-')) continue;
    const fs::path p(a);
    if (!p.is_relative()) continue;
    const fs::path there = working_folder / p;
    std::error_code ec;
    // symlink_status counts a dangling link as an existing entry; lexically_normal turns "/home/u"
    // plus "../x.pdf" into "/home/x.pdf".
    const auto st = fs::symlink_status(there, ec);
    if (ec || st.type() == fs::file_type::not_found) continue;
    a = there.lexically_normal().string();
  }
  return args;
}

void SecondInstanceQueue::push(std::vector<std::string> args) {
  {
    auto queue = m_queue.lock();
    if (!queue) return;
    (*queue)->push_back(std::move(args));
  }
  // Only the push that flips the flag from false schedules a turn, so concurrent pushes do not
  // schedule twice.
  if (!m_draining.exchange(true)) schedule_turn();
}

void SecondInstanceQueue::schedule_turn() {
  // When no turn can be arranged the flag is cleared so a later push can try again; the list stays
  // queued.
  if (!m_schedule()) m_draining.store(false);
}

void SecondInstanceQueue::drain_one() {
  std::optional<std::vector<std::string>> next;
  {
    auto queue = m_queue.lock();
    if (queue && !(*queue)->empty()) {
      next = std::move((*queue)->front());
      (*queue)->erase((*queue)->begin());
    }
  }
  // The lock is released before m_handle runs, so the handler may push. A turn is scheduled even
  // if the queue is now empty; that turn clears the flag.
  if (next) {
    auto handled = m_handle(*next);
    if (!handled) log_fmt("voce di menu {}: {}", "nuova finestra", handled.error());
    schedule_turn();
    return;
  }
  // The queue is checked again after clearing the flag, so a push that saw the flag still set is
  // not left waiting.
  m_draining.store(false);
  bool pending = false;
  {
    auto queue = m_queue.lock();
    pending = queue && !(*queue)->empty();
  }
  if (pending && !m_draining.exchange(true)) schedule_turn();
}

}  // namespace ornel
