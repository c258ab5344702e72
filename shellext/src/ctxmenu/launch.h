// Starting the desktop program from the shell's process without waiting for it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ornel::shellext {

// Starts `exe` with `args` after the program path (an argument vector, no shell involved),
// detached from the calling process so that it is never waited for and leaves no zombie.
// A program that cannot be started gives the system error number.
std::expected<void, int> start_detached(const std::filesystem::path& exe,
                                        const std::vector<std::string>& args);

}  // namespace ornel::shellext
