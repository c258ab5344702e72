// Diagnostic lines on standard error, each beginning "[ornel-desktop] ".
#pragma once

#include <string_view>

#include <fmt/format.h>

namespace ornel {

// Writes "[ornel-desktop] " + text + "\n" in one write, so lines of threads do not mix.
void log_line(std::string_view text);

template <class... Args>
void log_fmt(fmt::format_string<Args...> format, Args&&... args) {
  log_line(fmt::format(format, std::forward<Args>(args)...));
}

// A failed background or menu action: "[ornel-desktop] voce di menu {tag}: {error}".
void log_menu_failure(std::string_view tag, std::string_view error);

}  // namespace ornel
