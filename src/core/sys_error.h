// The system's error text as the program shows it: the message and " (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace ornel {

std::string system_error_text(int errnum);
std::string system_error_text(const std::error_code& ec);

}  // namespace ornel
