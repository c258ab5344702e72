// The assistants' own configuration files in which the program registers itself as an MCP
// server: where each assistant keeps its file, the server entry, reading and writing the
// JSON files, and the text editing of the TOML file of ChatGPT Codex.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/language.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

enum class ClientKind : std::uint8_t { Claude = 0, Codex = 1, Gemini = 2, Unknown = 3 };

struct ClientInfo {
  std::string_view id;         // the page's "client" argument
  std::string_view name;       // shown in messages
  std::string_view file_name;  // in the configuration folder
  bool toml = false;
};

inline constexpr std::array<ClientInfo, 3> kClients = {{
    {"claude", "Claude Desktop", "claude_desktop_config.json", false},
    {"codex", "ChatGPT Codex", "config.toml", true},
    {"gemini", "Gemini CLI", "settings.json", false},
}};

inline constexpr std::string_view kServerEntryName = "ornel-pdf-locale";
inline constexpr std::array<std::string_view, 3> kServerEntryNames = {"ornel-pdf-locale", "ornel-pdf",
                                                                      "ornel-pdf-dev"};
inline constexpr std::string_view kBackupSuffix = ".bak-ornel";
inline constexpr std::string_view kUnknownClient = "assistente sconosciuto";
inline constexpr std::int64_t kGeminiTimeoutMs = 600000;

inline constexpr Localized kRelocationText = {
    "Sposta Ornel PDF nella cartella Applicazioni, riaprilo e riprova: da qui il percorso cambierebbe al "
    "prossimo avvio.",
    "Move Ornel PDF to the Applications folder, reopen it and try again: from here the path would change at "
    "the next launch.",
    "D\u00e9placez Ornel PDF dans le dossier Applications, rouvrez-le et r\u00e9essayez : d\u2019ici le chemin "
    "changerait au prochain lancement.",
    "Verschieben Sie Ornel PDF in den Ordner Programme, \u00f6ffnen Sie es neu und versuchen Sie es erneut: von "
    "hier w\u00fcrde sich der Pfad beim n\u00e4chsten Start \u00e4ndern.",
    "Mueve Ornel PDF a la carpeta Aplicaciones, vuelve a abrirlo e int\u00e9ntalo de nuevo: desde aqu\u00ed la "
    "ruta cambiar\u00eda en el pr\u00f3ximo inicio."};

// 0, 1, 2 for "claude", "codex", "gemini" (exact), Unknown for anything else.
ClientKind client_kind(std::string_view id);
const ClientInfo& client_info(ClientKind kind);

// Where the assistants keep their folders: XDG_CONFIG_HOME, HOME and CODEX_HOME.
struct ClientEnvironment {
  std::optional<fs::path> config_home;  // $XDG_CONFIG_HOME when absolute, else ~/.config
  std::optional<fs::path> home;
  std::optional<fs::path> codex_home;   // $CODEX_HOME when set
};
ClientEnvironment client_environment();

// The assistant's configuration folder when it exists as a folder (the assistant counts as
// installed), else none: Claude Desktop <config>/Claude, ChatGPT Codex $CODEX_HOME or
// ~/.codex, Gemini CLI ~/.gemini.
std::optional<fs::path> client_config_path(ClientKind kind, const ClientEnvironment& env);
std::optional<fs::path> client_config_path(ClientKind kind);

// The program's own absolute path, as assistants must start it; "ornel-desktop" when it
// cannot be determined.
std::string mcp_server_command();

// {"args": ["--mcp"], "command": ...}, with "timeout" for Gemini CLI.
Json mcp_server_entry(std::string_view command, ClientKind kind);

// The file's text; empty when missing; the system's text for other failures and for text
// that is not UTF-8.
std::expected<std::string, std::string> read_text_if_exists(const fs::path& path);
// The file's JSON value; {} for a missing or blank file; "<name> non valido: <reason>".
std::expected<Json, std::string> read_json_config(const fs::path& path);
// Two-space indentation, written atomically.
std::expected<void, std::string> write_json_config(const fs::path& path, const Json& value);

// The trimmed line opens the table of `name` under mcp_servers, or one of its sub-tables.
bool codex_config_section(std::string_view line, std::string_view name);
// The text without the program's tables (every entry name), trailing blank lines dropped,
// "\n" line ends. A comment block directly above a kept table stays with that table.
std::string remove_toml_server_sections(std::string_view text);
// The program's TOML table, the command as an escaped basic string.
std::string toml_server_table(std::string_view command);
// Whether the TOML text parses and holds an entry of the program's names under
// mcp_servers, in whatever form (a table, dotted keys, an inline table).
bool toml_holds_program_entry(std::string_view text);

// Whether the assistant's file in `folder` holds the program's current entry.
bool client_connected(ClientKind kind, const fs::path& folder);

// The bodies of the commands, given the folder and the command to register.
std::expected<void, std::string> connect_client(ClientKind kind, const fs::path& folder,
                                                std::string_view command, LanguageIndex language);
std::expected<void, std::string> disconnect_client(ClientKind kind, const fs::path& folder);
// {"mcpServers": {"ornel-pdf-locale": entry}} indented by two spaces.
std::string config_snippet(std::string_view command);

}  // namespace ornel::mcp
