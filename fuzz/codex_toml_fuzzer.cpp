// Connecting and disconnecting ChatGPT Codex over any existing config.toml: an edit either
// fails and leaves the file as it was, or leaves a file that parses, holds exactly the
// intended entry (or none of the program's) and keeps every other value of the user's. The
// first backup holds the file as it was. A valid file that does not mention mcp_servers and
// holds no multi-line strings (whose lines the text edit cannot tell from tables) always
// takes the entry, and a file the program connected can always be disconnected.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "core/atomic_file.h"
#include "mcp/client_config.h"

namespace {

namespace fs = std::filesystem;
using namespace ornel;
using namespace ornel::mcp;

// The last edit's refusal, shown with a failed check.
std::string last_refusal;

// Whether the last edit failed on the file system (a full disk), which says nothing about
// the edit itself: its text ends with the system's error code.
bool refused_by_the_system() { return last_refusal.find("(os error ") != std::string::npos; }

[[noreturn]] void fail(int line) {
  std::fprintf(stderr, "codex_toml: check at line %d failed (last refusal: %s)\n", line,
               last_refusal.c_str());
  std::abort();
}

constexpr std::string_view kCommand = "/opt/Ornel \"PDF\"\\bin/ornel-desktop \xC3\xA8\t";

std::optional<toml::table> parse(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// The table without the program's entries, as text (a value such as nan is not equal to
// itself, its text is).
std::string user_values(toml::table table) {
  if (toml::table* servers = table["mcp_servers"].as_table()) {
    for (const std::string_view name : kServerEntryNames) servers->erase(name);
    if (servers->empty()) table.erase("mcp_servers");
  }
  std::ostringstream out;
  out << toml::toml_formatter(table);
  return std::move(out).str();
}

std::string read_all(const fs::path& path) {
  auto text = read_text_if_exists(path);
  if (!text) fail(__LINE__);
  return std::move(*text);
}

// In memory where the system offers it: every edit is written and synced.
struct Folder {
  Folder() {
    // /dev/shm only with room to spare: it is small in containers, and others fill it.
    std::error_code ec;
    const auto room = fs::space("/dev/shm", ec);
    const bool memory = !ec && room.available >= (std::uintmax_t{256} << 20);
    const std::string root = memory ? "/dev/shm" : "/tmp";
    std::string name = root + "/ornel-fuzz-codex-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) fail(__LINE__);
    path = name;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// One edit of the file: on failure the file is unchanged; on success it parses, keeps the
// user's values of `before` and holds the entry when `connect`, none of the program's when
// not. Whether it succeeded.
bool edit(const fs::path& folder, const std::string& before, bool connect) {
  const fs::path file = folder / "config.toml";
  const auto result = connect ? connect_client(ClientKind::Codex, folder, kCommand, 0)
                              : disconnect_client(ClientKind::Codex, folder);
  const std::string after = read_all(file);
  if (!result) {
    last_refusal = result.error();
    if (after != before) fail(__LINE__);
    return false;
  }
  const auto old_table = parse(before);
  const auto new_table = parse(after);
  if (!old_table || !new_table) fail(__LINE__);
  if (user_values(*old_table) != user_values(*new_table)) fail(__LINE__);
  if (connect) {
    const toml::node_view entry = (*new_table)["mcp_servers"][kServerEntryName];
    const auto* args = entry["args"].as_array();
    if (entry["command"].value<std::string>() != std::string(kCommand) || args == nullptr ||
        args->size() != 1 || (*args)[0].value<std::string>() != std::string("--mcp")) {
      fail(__LINE__);
    }
    if (!client_connected(ClientKind::Codex, folder)) fail(__LINE__);
  } else if (toml_holds_program_entry(after)) {
    fail(__LINE__);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  const fs::path file = folder.path / "config.toml";
  const fs::path backup = folder.path / ("config.toml" + std::string(kBackupSuffix));
  std::error_code ec;
  fs::remove(backup, ec);
  const std::string original(reinterpret_cast<const char*>(data), size);
  if (auto written = replace_file(file, original); !written) {
    // The harness's own set-up, not the code under test: a full or failing disk says nothing
    // about the edits.
    std::fprintf(stderr, "codex_toml: cannot write the input file: %s\n", written.error().message().c_str());
    return 0;
  }

  auto readable = read_text_if_exists(file);
  if (!readable) {
    // Not UTF-8: neither edit touches the file.
    if (connect_client(ClientKind::Codex, folder.path, kCommand, 0)) fail(__LINE__);
    if (disconnect_client(ClientKind::Codex, folder.path)) fail(__LINE__);
    return 0;
  }

  const bool connected = edit(folder.path, original, true);
  if (fs::exists(backup) && read_all(backup) != original) fail(__LINE__);
  const auto table = parse(original);
  const bool plain = table && original.find("mcp_servers") == std::string::npos &&
                     original.find("\"\"\"") == std::string::npos &&
                     original.find("'''") == std::string::npos;
  if (plain && !connected && !refused_by_the_system()) fail(__LINE__);

  const std::string current = read_all(file);
  const bool disconnected = edit(folder.path, current, false);
  if (connected && !disconnected && !refused_by_the_system()) fail(__LINE__);
  return 0;
}
