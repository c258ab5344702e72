// The assistants' configuration files: each file read back with python3's own json and
// tomllib after connect and disconnect, the user's other entries kept, the backup holding
// the first previous bytes, and files the program cannot edit safely left untouched.
#include "mcp/client_config.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using testing::TempDir;

// The space in the path exercises quoting in every file written.
constexpr std::string_view kCommand = "/opt/Ornel PDF/ornel-desktop";

// The files as python3 reads them (one run for all), as JSON; none when python3 refuses one.
std::optional<std::vector<Json>> python_reads(const std::vector<fs::path>& files, bool toml) {
  // tomllib.load needs a binary file, hence open(f,'rb') in the TOML script only.
  const char* script = toml ? "import json,sys,tomllib;print(json.dumps([tomllib.load(open(f,'rb')) for f in sys.argv[1:]]))"
                            : "import json,sys;print(json.dumps([json.load(open(f)) for f in sys.argv[1:]]))";
  // argv points into the strings owned by args, so args must live until execvp. The nullptr ends
  // the list as execvp requires.
  std::vector<std::string> args = {"python3", "-c", script};
  for (const fs::path& f : files) args.push_back(f.string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  // The child points its stdout at the pipe and closes both original ends. If exec fails,
  // _exit(127) stops it from running the rest of the test.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execvp("python3", argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's write end is closed first, so read returns 0 once the child exits instead of
  // waiting forever.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Any non-zero exit, including 127 from a failed exec or a python parse error on any file, gives
  // nullopt for the whole batch.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Json::parse(text).get<std::vector<Json>>();
}

// Single-file form: the first element of a one-file batch.
std::optional<Json> python_reads(const fs::path& file, bool toml) {
  auto all = python_reads(std::vector<fs::path>{file}, toml);
  if (!all) return std::nullopt;
  return all->front();
}

// The expected server entry. The gemini flag adds timeout 600000.
Json entry(bool gemini = false) {
  Json e = {{"args", {"--mcp"}}, {"command", kCommand}};
  if (gemini) e["timeout"] = 600000;
  return e;
}

struct JsonCase {
  const char* name;
  std::optional<std::string> before;  // none: no file
  std::optional<Json> after_connect;  // none: connect fails and the file is unchanged
  std::optional<Json> after_disconnect;
};

TEST(ClientConfig, JsonFilesAfterConnectAndDisconnect) {
  const Json other = {{"command", "node"}, {"args", {"srv.js"}}};
  // A missing or whitespace-only file counts as an empty object. Older names are removed on
  // connect and a different command is replaced. Malformed text is refused both ways. A non-object
  // top level or mcpServers is refused on connect, but disconnect succeeds and leaves it as it
  // was.
  const std::vector<JsonCase> cases = {
      {"missing", std::nullopt, Json{{"mcpServers", {{"ornel-pdf-locale", entry()}}}}, Json{{"mcpServers", Json::object()}}},
      {"empty", "  \n", Json{{"mcpServers", {{"ornel-pdf-locale", entry()}}}}, Json{{"mcpServers", Json::object()}}},
      {"other servers",
       R"({"theme": "dark", "mcpServers": {"other": {"command": "node", "args": ["srv.js"]}}})",
       Json{{"theme", "dark"}, {"mcpServers", {{"other", other}, {"ornel-pdf-locale", entry()}}}},
       Json{{"theme", "dark"}, {"mcpServers", {{"other", other}}}}},
      {"old names",
       R"({"mcpServers": {"ornel-pdf": {"command": "a"}, "ornel-pdf-dev": {"command": "b"}, "other": {"command": "node", "args": ["srv.js"]}}})",
       Json{{"mcpServers", {{"other", other}, {"ornel-pdf-locale", entry()}}}}, Json{{"mcpServers", {{"other", other}}}}},
      {"another command",
       R"({"mcpServers": {"ornel-pdf-locale": {"command": "/old/path", "args": ["--mcp"]}}})",
       Json{{"mcpServers", {{"ornel-pdf-locale", entry()}}}}, Json{{"mcpServers", Json::object()}}},
      {"malformed", "{\"mcpServers\": ", std::nullopt, std::nullopt},
      {"not an object", "[1, 2]", std::nullopt, Json::array({1, 2})},
      {"mcpServers not an object", R"({"mcpServers": ["keep", "me"]})", std::nullopt,
       Json{{"mcpServers", {"keep", "me"}}}},
  };
  // Every written file is copied here and all are checked by a single python3 run at the end,
  // rather than one process per case.
  TempDir written;  // copies of every written file, read back by python3 in one run
  std::vector<fs::path> copies;
  std::vector<Json> expected_values;
  const auto keep = [&](const fs::path& file, Json expected) {
    // Copies are named by index, so read_back[i] lines up with expected_values[i].
    copies.push_back(written / (std::to_string(copies.size()) + ".json"));
    fs::copy_file(file, copies.back());
    expected_values.push_back(std::move(expected));
  };
  // Both JSON kinds run the same cases. They differ only in the entry, adjusted for gemini below.
  for (const ClientKind kind : {ClientKind::Claude, ClientKind::Gemini}) {
    const bool gemini = kind == ClientKind::Gemini;
    for (const JsonCase& c : cases) {
      SCOPED_TRACE(std::string(client_info(kind).id) + ": " + c.name);
      TempDir dir;
      const fs::path file = dir / client_info(kind).file_name;
      if (c.before) dir.write(client_info(kind).file_name, *c.before);

      auto connected = connect_client(kind, dir.path(), kCommand, kItalian);
      // A refused connect must leave the bytes exactly as written.
      if (!c.after_connect) {
        EXPECT_FALSE(connected.has_value());
        EXPECT_EQ(TempDir::read(file), *c.before);
      } else {
        ASSERT_TRUE(connected.has_value()) << connected.error();
        Json expected = *c.after_connect;
        if (gemini) expected["mcpServers"]["ornel-pdf-locale"] = entry(true);
        keep(file, expected);
        EXPECT_TRUE(client_connected(kind, dir.path()));
      }

      auto disconnected = disconnect_client(kind, dir.path());
      if (!c.after_disconnect) {
        EXPECT_FALSE(disconnected.has_value());
        EXPECT_EQ(TempDir::read(file), *c.before);
      } else {
        ASSERT_TRUE(disconnected.has_value()) << disconnected.error();
        keep(file, *c.after_disconnect);
        EXPECT_FALSE(client_connected(kind, dir.path()));
      }
    }
  }
  // Reading with python3's json checks that what was written is valid JSON to another parser, not
  // only to this program's.
  const auto read_back = python_reads(copies, false);
  ASSERT_TRUE(read_back);
  ASSERT_EQ(read_back->size(), expected_values.size());
  for (std::size_t i = 0; i < expected_values.size(); ++i) EXPECT_EQ((*read_back)[i], expected_values[i]) << i;
}

// The relocation check fires even though the file is still "{oops", so the executable path is
// checked before the file is parsed. Its text follows the requested language.
TEST(ClientConfig, ErrorTextsOfFilesLeftUntouched) {
  TempDir dir;
  dir.write("claude_desktop_config.json", "[]");
  EXPECT_EQ(connect_client(ClientKind::Claude, dir.path(), kCommand, kItalian).error(),
            "claude_desktop_config.json non e' un oggetto JSON");
  dir.write("claude_desktop_config.json", "{oops");
  EXPECT_TRUE(connect_client(ClientKind::Claude, dir.path(), kCommand, kItalian)
                  .error()
                  .starts_with("claude_desktop_config.json non valido: "));
  EXPECT_EQ(connect_client(ClientKind::Claude, dir.path(), "/tmp/AppTranslocation/x/ornel-desktop", kEnglish).error(),
            kRelocationText[kEnglish]);
}

// A second connect with another command rewrites the entry, but .bak-ornel still holds the bytes
// from before the first change.
TEST(ClientConfig, TheBackupKeepsTheFileAsItWasBeforeTheFirstChange) {
  TempDir dir;
  const std::string original = "{\"mcpServers\": {\"x\": {\"command\": \"y\"}}}";
  dir.write("settings.json", original);
  ASSERT_TRUE(connect_client(ClientKind::Gemini, dir.path(), kCommand, kItalian));
  ASSERT_TRUE(connect_client(ClientKind::Gemini, dir.path(), "/other", kItalian));
  EXPECT_EQ(TempDir::read(dir / "settings.json.bak-ornel"), original);
  const auto now = python_reads(dir / "settings.json", false);
  ASSERT_TRUE(now);
  EXPECT_EQ((*now)["mcpServers"]["ornel-pdf-locale"]["command"], "/other");
  EXPECT_EQ((*now)["mcpServers"]["x"], (Json{{"command", "y"}}));
}

// A backup that cannot be written whole (here a file-size limit, as a full disk would) is
// not left cut short: a cut one would stand for the original from then on.
TEST(ClientConfig, ABackupThatCannotBeWrittenWholeIsNotLeft) {
  TempDir dir;
  // The 64 KiB original exceeds the 4096-byte limit set below, so copying it to the backup fails
  // partway.
  const std::string original = "{\"keep\": \"" + std::string(64 * 1024, 'x') + "\"}";
  dir.write("settings.json", original);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // SIGXFSZ is ignored so the oversized write returns an error instead of killing the test
  // process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto refused = connect_client(ClientKind::Gemini, dir.path(), kCommand, kItalian);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(refused);
  EXPECT_FALSE(fs::exists(dir / "settings.json.bak-ornel"));
  EXPECT_EQ(TempDir::read(dir / "settings.json"), original);

  // With the limit lifted, a retry writes a full backup of the original, so the failed attempt
  // left nothing behind.
  ASSERT_TRUE(connect_client(ClientKind::Gemini, dir.path(), kCommand, kItalian));
  EXPECT_EQ(TempDir::read(dir / "settings.json.bak-ornel"), original);
}

// CRLF line ends, an older server table with its .env subtable, and a comment that belongs to the
// following profile.
constexpr std::string_view kUserToml =
    "# my settings\r\n"
    "model = \"o3\"\r\n"
    "\r\n"
    "[mcp_servers.other]\r\n"
    "command = \"x\"\r\n"
    "\r\n"
    "[mcp_servers.ornel-pdf-dev]\r\n"
    "command = \"old\"\r\n"
    "\r\n"
    "[mcp_servers.ornel-pdf-dev.env]\r\n"
    "A = \"1\"\r\n"
    "\r\n"
    "# fast profile\r\n"
    "[profiles.fast]\r\n"
    "model = \"mini\"\r\n"
    "\r\n"
    "[mcp_servers.ornel-pdf-locale-extra]\r\n"
    "command = \"kept\"\r\n";

// Line ends become LF, and the older table, its subtable and their blank lines are dropped. The "#
// fast profile" comment stays with its table, and "-extra" is kept because its name only begins
// like the program's.
constexpr std::string_view kUserTomlKept =
    "# my settings\n"
    "model = \"o3\"\n"
    "\n"
    "[mcp_servers.other]\n"
    "command = \"x\"\n"
    "\n"
    "# fast profile\n"
    "[profiles.fast]\n"
    "model = \"mini\"\n"
    "\n"
    "[mcp_servers.ornel-pdf-locale-extra]\n"
    "command = \"kept\"\n";

TEST(ClientConfig, CodexTomlKeepsTheUsersTextAndTablesAndTheirComments) {
  TempDir dir;
  dir.write("config.toml", kUserToml);
  // A quote, a backslash and a tab test TOML escaping. The python3 parse below proves the command
  // reads back unchanged.
  const std::string command = "/opt/a \"b\"\\c\td";
  ASSERT_TRUE(connect_client(ClientKind::Codex, dir.path(), command, kItalian));
  const std::string text = TempDir::read(dir / "config.toml");
  // The new table goes after the user's text, separated by one blank line.
  EXPECT_EQ(text, std::string(kUserTomlKept) + "\n" + toml_server_table(command));
  EXPECT_EQ(TempDir::read(dir / "config.toml.bak-ornel"), kUserToml);
  const auto parsed = python_reads(dir / "config.toml", true);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["mcp_servers"]["ornel-pdf-locale"],
            (Json{{"command", command}, {"args", {"--mcp"}}, {"startup_timeout_sec", 60}, {"tool_timeout_sec", 1800}}));
  EXPECT_EQ((*parsed)["mcp_servers"]["ornel-pdf-locale-extra"]["command"], "kept");
  EXPECT_EQ((*parsed)["profiles"]["fast"]["model"], "mini");
  EXPECT_FALSE(parsed->at("mcp_servers").contains("ornel-pdf-dev"));
  EXPECT_TRUE(client_connected(ClientKind::Codex, dir.path()));

  // Connecting again replaces the table; disconnecting leaves the user's text alone.
  ASSERT_TRUE(connect_client(ClientKind::Codex, dir.path(), command, kItalian));
  EXPECT_EQ(TempDir::read(dir / "config.toml"), std::string(kUserTomlKept) + "\n" + toml_server_table(command));
  ASSERT_TRUE(disconnect_client(ClientKind::Codex, dir.path()));
  EXPECT_EQ(TempDir::read(dir / "config.toml"), kUserTomlKept);
  EXPECT_FALSE(client_connected(ClientKind::Codex, dir.path()));
}

TEST(ClientConfig, CodexFilesThatTheTextEditWouldBreakAreNotWritten) {
  // Each case is refused by both connect and disconnect, and the file stays byte-for-byte the
  // same.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"malformed", "model = \n"},
      // The program's entry as dotted keys: appending its table would define it twice.
      {"dotted entry", "[mcp_servers]\nornel-pdf-locale.command = \"x\"\n"},
      // A multi-line string holding a line that looks like the program's table.
      {"string", "note = \"\"\"\n[mcp_servers.ornel-pdf]\nkeep\n\"\"\"\nother = 1\n"},
      // An earlier entry as dotted keys: connecting would leave an entry no disconnect removes.
      {"dotted earlier entry", "mcp_servers.ornel-pdf.locale.command = \"x\"\n"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("config.toml", text);
    EXPECT_FALSE(connect_client(ClientKind::Codex, dir.path(), kCommand, kItalian).has_value());
    EXPECT_EQ(TempDir::read(dir / "config.toml"), text);
    EXPECT_FALSE(disconnect_client(ClientKind::Codex, dir.path()).has_value());
    EXPECT_EQ(TempDir::read(dir / "config.toml"), text);
  }
}

TEST(ClientConfig, SectionRecognitionAndRemoval) {
  // Leading spaces, a quoted key and a subtable all match. A longer name or a missing closing
  // bracket does not.
  EXPECT_TRUE(codex_config_section("  [mcp_servers.ornel-pdf-locale.env]", "ornel-pdf-locale"));
  EXPECT_TRUE(codex_config_section("[mcp_servers.\"ornel-pdf-locale\"]", "ornel-pdf-locale"));
  EXPECT_FALSE(codex_config_section("[mcp_servers.ornel-pdf-locale-x]", "ornel-pdf-locale"));
  EXPECT_FALSE(codex_config_section("[mcp_servers.ornel-pdf-locale", "ornel-pdf-locale"));
  // Removing both tables also drops the blank lines after them, leaving an empty string.
  EXPECT_EQ(remove_toml_server_sections("[mcp_servers.ornel-pdf-locale]\ncommand = \"x\"\n\n[mcp_servers.ornel-pdf-locale.env]\nA = \"1\"\n\n\n"),
            "");
}

TEST(ClientConfig, FoldersClientsAndSnippet) {
  TempDir dir;
  ClientEnvironment env{dir / "config", dir / "home", std::nullopt};
  // No folder exists yet, so no kind has a path: the folder must already exist to be chosen.
  for (const ClientKind kind : {ClientKind::Claude, ClientKind::Codex, ClientKind::Gemini})
    EXPECT_FALSE(client_config_path(kind, env));
  fs::create_directories(dir / "config" / "Claude");
  fs::create_directories(dir / "home" / ".codex");
  fs::create_directories(dir / "codex-home");
  fs::create_directories(dir / "home" / ".gemini");
  EXPECT_EQ(client_config_path(ClientKind::Claude, env), dir / "config" / "Claude");
  EXPECT_EQ(client_config_path(ClientKind::Codex, env), dir / "home" / ".codex");
  EXPECT_EQ(client_config_path(ClientKind::Gemini, env), dir / "home" / ".gemini");
  env.codex_home = dir / "codex-home";
  // A set codex_home takes precedence over home/.codex.
  EXPECT_EQ(client_config_path(ClientKind::Codex, env), dir / "codex-home");

  EXPECT_EQ(client_kind("claude"), ClientKind::Claude);
  // Kind names are matched case-sensitively.
  EXPECT_EQ(client_kind("Claude"), ClientKind::Unknown);
  // Keys come out sorted ("args" before "command") with two-space indentation.
  EXPECT_EQ(config_snippet("/p"),
            "{\n  \"mcpServers\": {\n    \"ornel-pdf-locale\": {\n      \"args\": [\n        \"--mcp\"\n      ],\n"
            "      \"command\": \"/p\"\n    }\n  }\n}");
  EXPECT_TRUE(fs::path(mcp_server_command()).is_absolute());
}

}  // namespace
}  // namespace ornel::mcp
