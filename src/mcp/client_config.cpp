/*
 * Finds each assistant's configuration folder from the environment and adds or removes the
 * program's MCP server entry in that assistant's file. JSON files are read as a value, edited
 * under "mcpServers" and written back whole. The Codex TOML file is edited as text instead: the
 * program's tables are cut out line by line, the new table is appended, and both texts are parsed
 * and compared so that nothing but the program's entry changed before the file is written
 * atomically. Connecting first keeps a one-time backup of the file, and reads are capped at 16
 * MiB.
 */
#include "mcp/client_config.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <toml++/toml.h>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/strings.h"
#include "core/sys_error.h"
#include "platform/folders.h"

namespace ornel::mcp {
namespace {

// Assistants' files are small; a larger one is refused rather than read whole.
constexpr std::size_t kConfigCap = 16 * 1024 * 1024;

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  // The error_code overload makes an unreadable path count as not a folder instead of throwing.
  return fs::is_directory(path, ec);
}

std::string file_name_text(const fs::path& path) { return path.filename().string(); }

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view trim_ascii(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n\f\v");
  // Example: "  [a] \r" trims to "[a]"; all-blank text gives an empty view.
  return text.substr(begin, end - begin + 1);
}

bool is_comment(std::string_view line) { return trim_ascii(line).starts_with("#"); }

bool is_header(std::string_view line) { return trim_ascii(line).starts_with("["); }

// All three entry names match, so headers of older entry names are removed along with the current
// one.
bool is_program_header(std::string_view line) {
  for (const std::string_view name : kServerEntryNames) {
    if (codex_config_section(line, name)) return true;
  }
  return false;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : split(text, '\n')) {
    // CRLF line ends lose their CR, so the rewritten text uses "\n" only.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  // A final line feed ends the last line; it opens no empty line of its own.
  if (!lines.empty() && text.ends_with('\n')) lines.pop_back();
  return lines;
}

std::string toml_basic_string(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::expected<toml::table, std::string> parse_toml(std::string_view text, std::string_view file_name) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    // Only toml::parse_error is turned into a message; the name prefixes it for the user.
    return std::unexpected(std::string(file_name) + " non valido: " + std::string(error.description()));
  }
}

// The parsed file without the program's entries: what must not change when the program
// edits the text.
toml::table without_program_entries(toml::table table) {
  if (toml::table* servers = table["mcp_servers"].as_table()) {
    for (const std::string_view name : kServerEntryNames) servers->erase(name);
    // Dropping an emptied mcp_servers lets a file that never had the table compare equal to the
    // same file with only the program's entry added.
    if (servers->empty()) table.erase("mcp_servers");
  }
  return table;
}

// The program's entry as written, and no other entry of the program's names (one the text
// edit could not remove would outlive every disconnect).
bool holds_expected_entry(const toml::table& table, std::string_view command) {
  const toml::table* servers = table["mcp_servers"].as_table();
  if (servers == nullptr) return false;
  for (const std::string_view name : kServerEntryNames) {
    // Any older entry name still present fails the check.
    if (name != kServerEntryName && servers->contains(name)) return false;
  }
  const toml::node_view entry = table["mcp_servers"][kServerEntryName];
  const auto* args = entry["args"].as_array();
  // Only command and args are checked, args exactly ["--mcp"]; the timeout keys of the table are
  // not compared.
  return entry["command"].value<std::string>() == std::string(command) && args != nullptr &&
         args->size() == 1 && (*args)[0].value<std::string>() == std::string("--mcp");
}

bool holds_program_entry(const toml::table& table) {
  const toml::table* servers = table["mcp_servers"].as_table();
  if (servers == nullptr) return false;
  for (const std::string_view name : kServerEntryNames) {
    if (servers->contains(name)) return true;
  }
  return false;
}

// The edited text is written only when the file parsed before, the result parses, the
// user's own values are the same and the program's entry is exactly what was meant.
std::expected<void, std::string> write_checked_toml(const fs::path& path, std::string_view before,
                                                    const std::string& after,
                                                    std::optional<std::string_view> command) {
  const std::string name = file_name_text(path);
  // An unparsable original is refused with its own parse message, so a broken file is never
  // rewritten.
  auto old_table = parse_toml(before, name);
  if (!old_table) return std::unexpected(old_table.error());
  auto new_table = parse_toml(after, name);
  if (!new_table) return std::unexpected(name + ": la modifica non darebbe un file TOML valido");
  // Everything but the program's entries must be equal, so a comment or key lost by the line edit
  // blocks the write.
  if (without_program_entries(*old_table) != without_program_entries(*new_table)) {
    return std::unexpected(name + ": la modifica cambierebbe altre impostazioni; file lasciato com'era");
  }
  if (command && !holds_expected_entry(*new_table, *command)) {
    return std::unexpected(name + ": la modifica non darebbe la voce attesa; file lasciato com'era");
  }
  if (!command && holds_program_entry(*new_table)) {
    // Written in a form the text edit does not remove (dotted keys, an inline table).
    return std::unexpected(name + ": la voce di Ornel non e' una tabella a se'; file lasciato com'era");
  }
  return write_atomic(path, after);
}

// The first backup keeps the file as it was. It is written whole under a temporary name
// and put in place only where no backup exists yet: a copy that fails (a full disk) leaves
// no backup rather than a cut one that would stand for the original from then on.
void backup_once(const fs::path& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // A missing or non-regular file gets no backup.
  if (ec || !fs::is_regular_file(status)) return;
  const fs::path backup = file.parent_path() / (file.filename().string() + std::string(kBackupSuffix));
  // symlink_status sees any entry at the backup name, a dangling link included, so an existing
  // backup is never replaced.
  if (fs::symlink_status(backup, ec).type() != fs::file_type::not_found) return;
  // A file over the cap or unreadable leaves no backup.
  auto bytes = read_file_bytes(file, kConfigCap);
  if (!bytes) return;
  AtomicWriteOptions options;
  options.overwrite = Overwrite::Refuse;
  // The backup keeps the original's permission bits.
  options.mode = status.permissions() & fs::perms::all;
  (void)replace_file(backup, *bytes, options);
}

bool has_path_component(const fs::path& path, std::string_view component) {
  for (const fs::path& part : path) {
    // Whole components are compared, so a folder named "AppTranslocationX" does not match.
    if (part == component) return true;
  }
  return false;
}

}  // namespace

ClientKind client_kind(std::string_view id) {
  for (std::size_t i = 0; i < kClients.size(); ++i) {
    // The index into kClients is the enum value, so the table's order must match ClientKind.
    if (kClients[i].id == id) return static_cast<ClientKind>(i);
  }
  return ClientKind::Unknown;
}

// Unknown is index 3, past the three entries, so at() throws std::out_of_range; callers must pass
// a known kind.
const ClientInfo& client_info(ClientKind kind) { return kClients.at(static_cast<std::size_t>(kind)); }

ClientEnvironment client_environment() {
  ClientEnvironment env;
  env.config_home = platform::roaming_app_data();
  env.home = platform::home_dir();
  env.codex_home = env_path("CODEX_HOME");
  return env;
}

std::optional<fs::path> client_config_path(ClientKind kind, const ClientEnvironment& env) {
  std::optional<fs::path> folder;
  switch (kind) {
    case ClientKind::Claude:
      if (env.config_home) folder = *env.config_home / "Claude";
      break;
    case ClientKind::Codex:
      if (env.codex_home) {
        folder = env.codex_home;
      } else if (env.home) {
        folder = *env.home / ".codex";
      }
      break;
    case ClientKind::Gemini:
      if (env.home) folder = *env.home / ".gemini";
      break;
    case ClientKind::Unknown:
      break;
  }
  // The folder is not created here; when it is absent the assistant counts as not installed.
  if (!folder || !is_folder(*folder)) return std::nullopt;
  return folder;
}

std::optional<fs::path> client_config_path(ClientKind kind) {
  return client_config_path(kind, client_environment());
}

std::string mcp_server_command() {
  std::error_code ec;
  // On Linux this link names the running executable; when it cannot be read the bare program name
  // is used.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return "ornel-desktop";
  return self.string();
}

Json mcp_server_entry(std::string_view command, ClientKind kind) {
  Json entry = {{"args", Json::array({"--mcp"})}, {"command", lossy_utf8(command)}};
  // Only Gemini CLI's entry carries the 600000 ms timeout.
  if (kind == ClientKind::Gemini) entry["timeout"] = kGeminiTimeoutMs;
  return entry;
}

std::expected<std::string, std::string> read_text_if_exists(const fs::path& path) {
  auto text = read_file_text(path, kConfigCap);
  if (!text) {
    const std::error_code ec = text.error();
    // A missing file, or a path component that is not a folder, reads as empty text so that
    // connecting can create the file.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
      return std::string();
    }
    return std::unexpected(system_error_text(ec));
  }
  if (!is_valid_utf8(*text)) return std::unexpected(system_error_text(EILSEQ));
  return std::move(*text);
}

std::expected<Json, std::string> read_json_config(const fs::path& path) {
  auto text = read_text_if_exists(path);
  if (!text) return std::unexpected(text.error());
  // A blank file reads as an empty object, ready to receive "mcpServers".
  if (trim_unicode(*text).empty()) return Json::object();
  auto doc = parse_json_document(*text);
  if (!doc) return std::unexpected(file_name_text(path) + " non valido: " + doc.error());
  return std::move(doc->value);
}

std::expected<void, std::string> write_json_config(const fs::path& path, const Json& value) {
  std::string text;
  try {
    text = dump_pretty(value);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
  return write_atomic(path, text);
}

// Example with name "ornel-pdf": "[mcp_servers.ornel-pdf]" and "[mcp_servers.ornel-pdf.env]"
// match, while "[mcp_servers.ornel-pdf-locale]" does not because '-' follows the prefix.
bool codex_config_section(std::string_view line, std::string_view name) {
  const std::string_view trimmed = trim_ascii(line);
  const std::string plain = "[mcp_servers." + std::string(name);
  const std::string quoted = "[mcp_servers.\"" + std::string(name) + "\"";
  for (const std::string& prefix : {plain, quoted}) {
    if (trimmed.size() > prefix.size() && trimmed.starts_with(prefix)) {
      const char next = trimmed[prefix.size()];
      if (next == '.' || next == ']') return true;
    }
  }
  return false;
}

std::string remove_toml_server_sections(std::string_view text) {
  std::vector<std::string> kept;
  std::vector<std::string> held;  // comment lines met while skipping: they may belong to the next table
  bool skipping = false;
  for (std::string& line : split_lines(text)) {
    if (is_header(line)) {
      if (is_program_header(line)) {
        // Comments seen between two program tables are dropped with them.
        held.clear();
        skipping = true;
        continue;
      }
      if (skipping) {
        // Comments held while skipping go back just above the next kept table.
        for (std::string& comment : held) kept.push_back(std::move(comment));
        held.clear();
      }
      skipping = false;
      kept.push_back(std::move(line));
      continue;
    }
    if (!skipping) {
      kept.push_back(std::move(line));
    } else if (is_comment(line)) {
      held.push_back(std::move(line));
    } else {
      // A non-comment line, a blank one included, ends the held block, so only comments directly
      // above the next header survive; held comments left at the end of the file are dropped.
      held.clear();  // only a comment block directly above the next table goes with it
    }
  }
  while (!kept.empty() && is_blank(kept.back())) kept.pop_back();
  std::string out;
  for (const std::string& line : kept) {
    out += line;
    out += '\n';
  }
  return out;
}

bool toml_holds_program_entry(std::string_view text) {
  // Text that does not parse counts as holding no entry.
  auto table = parse_toml(text, "");
  return table && holds_program_entry(*table);
}

std::string toml_server_table(std::string_view command) {
  return "[mcp_servers." + std::string(kServerEntryName) + "]\ncommand = " + toml_basic_string(command) +
         "\nargs = [\"--mcp\"]\nstartup_timeout_sec = 60\ntool_timeout_sec = 1800\n";
}

bool client_connected(ClientKind kind, const fs::path& folder) {
  const ClientInfo& info = client_info(kind);
  const fs::path file = folder / info.file_name;
  if (info.toml) {
    // An unreadable TOML file counts as not connected; only the current name's header is looked
    // for, not other forms.
    auto text = read_text_if_exists(file);
    if (!text) return false;
    for (const std::string& line : split_lines(*text)) {
      if (codex_config_section(line, kServerEntryName)) return true;
    }
    return false;
  }
  auto value = read_json_config(file);
  if (!value || !value->is_object()) return false;
  const auto servers = value->find("mcpServers");
  if (servers == value->end() || !servers->is_object()) return false;
  const auto entry = servers->find(kServerEntryName);
  return entry != servers->end() && entry->is_object();
}

std::expected<void, std::string> connect_client(ClientKind kind, const fs::path& folder,
                                                std::string_view command, LanguageIndex language) {
  const ClientInfo& info = client_info(kind);
  // A command path inside a translocated copy would change at the next launch, so it is refused
  // before anything is touched.
  if (has_path_component(fs::path(command), "AppTranslocation")) {
    return std::unexpected(std::string(localized(kRelocationText, language)));
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(system_error_text(ec));
  const fs::path file = folder / info.file_name;
  // The backup is taken before the edit, even when the checks later refuse the write.
  backup_once(file);

  if (info.toml) {
    auto text = read_text_if_exists(file);
    if (!text) return std::unexpected(text.error());
    std::string edited = remove_toml_server_sections(*text);
    // A blank line separates the remaining text from the appended table; an empty result gets the
    // table alone.
    if (!edited.empty()) edited += '\n';
    edited += toml_server_table(command);
    return write_checked_toml(file, *text, edited, command);
  }

  auto value = read_json_config(file);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(file_name_text(file) + " non e' un oggetto JSON");
  Json& root = *value;
  auto servers = root.find("mcpServers");
  // A missing or null "mcpServers" becomes an empty object; any other non-object value stops the
  // edit.
  if (servers == root.end() || servers->is_null()) {
    root["mcpServers"] = Json::object();
  } else if (!servers->is_object()) {
    // Whatever the user keeps there is not replaced by the program's entry.
    return std::unexpected(file_name_text(file) + ": \"mcpServers\" non e' un oggetto JSON");
  }
  Json& entries = root["mcpServers"];
  // The older names are removed so that only the current entry remains.
  entries.erase("ornel-pdf");
  entries.erase("ornel-pdf-dev");
  entries[std::string(kServerEntryName)] = mcp_server_entry(command, kind);
  return write_json_config(file, root);
}

std::expected<void, std::string> disconnect_client(ClientKind kind, const fs::path& folder) {
  const ClientInfo& info = client_info(kind);
  const fs::path file = folder / info.file_name;
  if (info.toml) {
    auto text = read_text_if_exists(file);
    if (!text) return std::unexpected(text.error());
    // With no command, the check requires that no entry of the program's names is left in any
    // form.
    return write_checked_toml(file, *text, remove_toml_server_sections(*text), std::nullopt);
  }
  auto value = read_json_config(file);
  if (!value) return std::unexpected(value.error());
  // A non-object value is written back as read; a missing file reads as {} and is written as such.
  if (value->is_object()) {
    if (auto servers = value->find("mcpServers"); servers != value->end() && servers->is_object()) {
      for (const std::string_view name : kServerEntryNames) servers->erase(std::string(name));
    }
  }
  return write_json_config(file, *value);
}

std::string config_snippet(std::string_view command) {
  // The snippet uses the Claude form, so it carries no timeout.
  Json entry = mcp_server_entry(command, ClientKind::Claude);
  return dump_pretty(Json{{"mcpServers", Json{{std::string(kServerEntryName), std::move(entry)}}}});
}

}  // namespace ornel::mcp
