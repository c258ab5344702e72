// The menu bar of a running program as assistive technologies reach it (AT-SPI over the
// session bus): items found by the path of their names, read and clicked as a user would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ornel::testing {

struct AtspiItem {
  std::string name;  // the label without its mnemonic mark
  bool enabled = false;
  bool checked = false;
};

class AtspiMenus {
 public:
  explicit AtspiMenus(pid_t pid);

  // The items of the menu at `path` ({"Finestra"}, {"File", "Recenti"}) in the first window
  // of the program that has a menu bar; none while no such menu exists within `timeout`.
  std::optional<std::vector<AtspiItem>> items(const std::vector<std::string>& path,
                                              std::chrono::milliseconds timeout) const;
  // Waits until the item at `path` (its last name included) exists and is enabled, then
  // runs its "click" action; whether it was clicked.
  bool click(const std::vector<std::string>& path, std::chrono::milliseconds timeout) const;

 private:
  pid_t m_pid;
};

}  // namespace ornel::testing
