/*
 * Formats a system error as its message followed by " (os error N)"; errors of other categories
 * keep their own message text.
 */
#include "core/sys_error.h"

#include <fmt/format.h>

namespace ornel {

std::string system_error_text(int errnum) {
  return fmt::format("{} (os error {})", std::system_category().message(errnum), errnum);
}

std::string system_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return system_error_text(ec.value());
  }
  return ec.message();
}

}  // namespace ornel
