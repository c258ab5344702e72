/*
 * Writes tagged diagnostic lines to standard error, building each whole line first and flushing
 * after it so it appears at once.
 */
#include "core/log.h"

#include <cstdio>
#include <string>

namespace ornel {

void log_line(std::string_view text) {
  std::string line = "[ornel-desktop] ";
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void log_menu_failure(std::string_view tag, std::string_view error) {
  log_fmt("voce di menu {}: {}", tag, error);
}

}  // namespace ornel
