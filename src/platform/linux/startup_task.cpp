/*
 * Writes or removes an autostart desktop entry in the "autostart" folder under the roaming app
 * data folder, so the program starts at sign-in. set_startup_task finds that folder and the
 * running executable through /proc/self/exe, then passes both, with the marker as the only
 * argument, to set_startup_entry. When disabling, set_startup_entry deletes the entry. Otherwise
 * it builds the text with startup_task_entry_text and replaces the file. Each argument is quoted
 * by exec_argument and escaped by entry_value, and a line break in any of them makes the entry
 * unwritable. An entry the user has turned off is left as it is.
 */
#include "platform/startup_task.h"

#include <system_error>
#include <vector>

#include "core/atomic_file.h"
#include "core/strings.h"
#include "core/sys_error.h"
#include "platform/folders.h"

namespace ornel::platform {
namespace {

// Only the first 64 KiB of an existing entry are read when looking for the user's switches.
constexpr std::size_t kEntryCap = 64 * 1024;

// The string-level escapes of a desktop entry value (a backslash is written twice) and the
// command line's own "%" (a field code unless doubled).
std::string entry_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::optional<fs::path> autostart_dir() {
  auto root = roaming_app_data();
  if (!root) return std::nullopt;
  return *root / "autostart";
}

fs::path startup_task_entry(const fs::path& folder) {
  return folder / (std::string(kStartupTaskId) + ".desktop");
}

std::optional<std::string> exec_argument(std::string_view argument) {
  // A line break would end the Exec= line and start a new key.
  if (has_line_break(argument)) return std::nullopt;
  std::string quoted = "\"";
  for (const char c : argument) {
    // Inside double quotes these four characters take a backslash; entry_value then doubles every
    // backslash, so a"b becomes "a\"b" and then "a\\"b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return entry_value(quoted);
}

std::optional<std::string> startup_task_entry_text(const fs::path& program,
                                                   std::span<const std::string> arguments) {
  auto command = exec_argument(program.native());
  if (!command) return std::nullopt;
  std::string exec = *command;
  for (const std::string& argument : arguments) {
    auto quoted = exec_argument(argument);
    if (!quoted) return std::nullopt;
    exec += ' ';
    exec += *quoted;
  }
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(kStartupTaskName) + "\n";
  text += "Exec=" + exec + "\n";
  text += "Terminal=false\n";
  text += "NoDisplay=true\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool startup_task_disabled_by_user(const fs::path& entry) {
  // A missing or unreadable entry counts as not turned off.
  const auto text = read_file_capped(entry, kEntryCap);
  if (!text) return false;
  for (std::string_view line : split(*text, '\n')) {
    // Surrounding whitespace is trimmed, so indented keys still match.
    line = trim_unicode(line);
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return true;
  }
  return false;
}

std::expected<void, std::string> set_startup_entry(const fs::path& folder, bool enable,
                                                   const fs::path& program,
                                                   std::span<const std::string> arguments) {
  const fs::path entry = startup_task_entry(folder);
  std::error_code ec;
  if (!enable) {
    // Removing an entry that does not exist sets no error, so disabling twice succeeds.
    fs::remove(entry, ec);
    if (ec) return std::unexpected(system_error_text(ec));
    return {};
  }
  // The user's choice wins: success is reported without writing anything.
  if (startup_task_disabled_by_user(entry)) return {};
  const auto text = startup_task_entry_text(program, arguments);
  if (!text) return std::unexpected(std::string("the program's path cannot start at sign-in"));
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(system_error_text(ec));
  auto written = replace_file(entry, *text);
  if (!written) return std::unexpected(system_error_text(written.error()));
  return {};
}

void set_startup_task(bool enable, std::string_view marker) {
  const auto folder = autostart_dir();
  if (!folder) return;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return;
  const std::vector<std::string> arguments{std::string(marker)};
  (void)set_startup_entry(*folder, enable, program, arguments);
}

}  // namespace ornel::platform
