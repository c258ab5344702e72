/*
 * Finds the desktop program for the context menu. dladdr on a static object inside the library
 * gives the library's own file, which is made absolute. The program is then looked for next to
 * that file and one folder above it, and finally in the absolute PATH entries.
 */
#include "ctxmenu/desktop_exe.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ornel::shellext {
namespace {

// Beside the library, any entry whose status can be read is accepted, without checking its type or
// execute permission.
bool metadata_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Each colon-separated entry is tried in order; an empty entry does not start with '/' and is
// skipped.
std::optional<fs::path> on_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // A relative entry would make the program depend on the shell's current folder.
    if (entry.starts_with('/')) {
      fs::path candidate = fs::path(std::string(entry)) / std::string(kDesktopExeName);
      if (executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> module_path() {
  // Any address inside the library names the module it belongs to.
  static const char anchor = 0;
  Dl_info info{};
  if (::dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') {
    return std::nullopt;
  }
  std::error_code ec;
  // dladdr may report a relative name, which is resolved against the current folder.
  fs::path p = fs::absolute(info.dli_fname, ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<fs::path> find_desktop_exe(const fs::path& module) {
  const fs::path folder = module.parent_path();
  if (!folder.empty()) {
    const fs::path parent = folder.parent_path();
    // Stops the search at the root: for "/lib.so" both folder and parent are "/", so only PATH is
    // searched.
    if (!parent.empty() && parent != folder) {
      for (const fs::path& dir : {folder, parent}) {
        fs::path candidate = dir / std::string(kDesktopExeName);
        if (metadata_readable(candidate)) return candidate;
      }
    }
  }
  return on_path();
}

}  // namespace ornel::shellext
