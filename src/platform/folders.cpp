/*
 * Resolves per-user folders from environment variables, accepting a value only when it starts with
 * '/', and falls back to fixed names under the home folder. Documents and Downloads first consult
 * user-dirs.dirs in the configuration root, expanding a leading $HOME there. Every function except
 * temp_dir can return no path when the variables it needs are unset or relative.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <string>

#include "core/atomic_file.h"
#include "core/strings.h"

namespace ornel::platform {
namespace {

// An unset or empty variable, or a relative one such as "rel/dir", yields none.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v != '/') return std::nullopt;
  return fs::path(v);
}

// Reads XDG_<KEY>_DIR from user-dirs.dirs: lines of KEY="$HOME/Folder" or KEY="/abs".
std::optional<fs::path> user_dir(std::string_view key) {
  const auto home = home_dir();
  const auto config = roaming_app_data();
  if (!config) return std::nullopt;
  const auto text = read_file_capped(*config / "user-dirs.dirs", 64 * 1024);
  if (!text) return std::nullopt;
  // For key "DOWNLOAD" only lines starting with XDG_DOWNLOAD_DIR= match.
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=";
  for (std::string_view line : split(*text, '\n')) {
    line = trim_unicode(line);
    if (!line.starts_with(prefix)) continue;
    std::string_view value = line.substr(prefix.size());
    // Unquoted values are skipped and the search goes on with later lines.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) {
      // Without HOME, a $HOME entry ends the search with no path instead of trying later lines.
      if (!home) return std::nullopt;
      std::string rest(value.substr(5));
      // With HOME=/home/u, "$HOME/Docs" gives /home/u/Docs, and a bare "$HOME" gives /home/u.
      return rest.empty() ? *home : fs::path(home->native() + rest);
    }
    // Values neither $HOME-based nor absolute are skipped.
    if (value.starts_with('/')) return fs::path(std::string(value));
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_dir() { return absolute_env("HOME"); }

std::optional<fs::path> roaming_app_data() {
  if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return xdg;
  if (auto home = home_dir()) return *home / ".config";
  return std::nullopt;
}

std::optional<fs::path> app_data_dir(std::string_view identifier) {
  auto root = roaming_app_data();
  // An empty identifier yields none rather than the root itself.
  if (!root || identifier.empty()) return std::nullopt;
  return *root / std::string(identifier);
}

std::optional<fs::path> documents_dir() {
  if (auto d = user_dir("DOCUMENTS")) return d;
  if (auto home = home_dir()) return *home / "Documents";
  return std::nullopt;
}

std::optional<fs::path> downloads_dir() {
  if (auto d = user_dir("DOWNLOAD")) return d;
  if (auto home = home_dir()) return *home / "Downloads";
  return std::nullopt;
}

fs::path temp_dir() {
  // Unlike the others this always has an answer, so callers need no fallback.
  if (auto t = absolute_env("TMPDIR")) return *t;
  return "/tmp";
}

std::optional<fs::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

}  // namespace ornel::platform
