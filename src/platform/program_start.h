// Starting another copy of this program, detached from the starting process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ornel::platform {

namespace fs = std::filesystem;

// The path of the running executable, or the system's error text.
std::expected<fs::path, std::string> own_executable();

// Starts `program` with `args` (after the program path) as a process of its own session,
// standard input, output and error on the null device, environment and working folder
// inherited. Nothing waits for it or reaps it here. Fails with the system's error text.
std::expected<void, std::string> start_detached(const fs::path& program,
                                                const std::vector<std::string>& args);

}  // namespace ornel::platform
