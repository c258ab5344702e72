// The build tool that resolves the capability manifest: a sound manifest resolves, and
// every kind of fault stops it (and so the build) with a message.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

// Passed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace ornel {
namespace {

// status stays -1 when the program cannot start or does not exit normally; output then holds the
// start error or whatever the program wrote to stderr.
struct RunResult {
  int status = -1;
  std::string output;
};

// args[0] is used as a path: posix_spawn, unlike posix_spawnp, does not search PATH.
RunResult run_program(const std::vector<std::string>& args,
                      const std::filesystem::path& output_file) {
  std::vector<char*> argv;
  // argv needs char*, and the strings in args outlive the spawn, so pointing at their buffers is
  // enough.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 2 (stderr) goes to the file; stdout stays the test's own.
  posix_spawn_file_actions_addopen(&actions, 2, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  RunResult result;
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.output = "cannot start " + args[0] + ": " + std::strerror(rc);
    return result;
  }
  int wstatus = 0;
  // waitpid is retried when a signal interrupts it, so the child is always reaped before its
  // output is read.
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal maps to -1, so it can never pass for an exit status of 0.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // Read only after the child exits, so the file holds all it wrote.
  result.output = testing::TempDir::read(output_file);
  return result;
}

// A small manifest: two own permissions, a framework area with a default set, and two
// capabilities.
std::map<std::string, std::string> sound_files() {
  // Only web has remote URLs, one with the {developmentHost} placeholder and one literal; both
  // capabilities share window pattern main-*, and main pulls framework permissions in through the
  // core and fs default sets.
  return {
      {"app.json",
       R"({"capabilities": ["main", "web"], "editor": {"productionHost": "a.example", "developmentHost": "b.example"}})"},
      {"permissions/app.json",
       R"({"name": "__app-acl__", "permissions": {"allow-ping": {"allow": ["ping"]}, "allow-pong": {"allow": ["pong", "pong_twice"]}}})"},
      {"permissions/framework.json", R"({"manifests": [
         {"name": "core", "sets": {"default": ["core:window:default"]}},
         {"name": "core:window", "permissions": {"default": {"allow": ["plugin:window|title"]}}},
         {"name": "fs", "permissions": {"allow-read": {"allow": ["plugin:fs|read"]}, "none": {"scope": {"allow": []}}},
          "sets": {"default": ["allow-read", "none"]}}]})"},
      {"capabilities/main.json",
       R"({"identifier": "main", "windows": ["main-*"], "local": true, "permissions": ["allow-ping", "core:default", "fs:default"]})"},
      {"capabilities/web.json",
       R"({"identifier": "web", "windows": ["main-*", "web"], "local": false, "remote": {"urls": ["https://{developmentHost}/*", "https://c.example/app/*"]}, "permissions": ["allow-ping", "allow-pong"]})"},
  };
}

// app.json matches neither prefix and is passed only through --app; std::map iterates by name, so
// manifests and capabilities are passed in sorted order.
RunResult generate(const std::map<std::string, std::string>& files, const testing::TempDir& dir) {
  std::vector<std::string> args{ORNEL_ACCESS_TABLE_GEN, "--app", (dir / "app.json").string(),
                                "--out", (dir / "table.cpp").string()};
  for (const auto& [name, text] : files) {
    dir.write(name, text);
    if (name.starts_with("permissions/"))
      args.insert(args.end(), {"--manifest", (dir / name).string()});
    if (name.starts_with("capabilities/"))
      args.insert(args.end(), {"--capability", (dir / name).string()});
  }
  // errors.txt sits beside the inputs and collects the generator's stderr.
  return run_program(args, dir / "errors.txt");
}

TEST(AccessTableGenerator, ResolvesASoundManifest) {
  const testing::TempDir dir;
  const RunResult r = generate(sound_files(), dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string table = testing::TempDir::read(dir / "table.cpp");
  // "ping": main's local grant, then web's two remote grants.
  const auto at = table.find("{\"ping\", kGrants");
  ASSERT_NE(at, std::string::npos) << table;
  // Takes the grant list name, from "kGrants" up to the ping entry's closing brace, so that its
  // array definition "AccessGrant <name>[]" can be found next.
  const std::string list =
      table.substr(table.find("kGrants", at), table.find('}', at) - table.find("kGrants", at));
  const std::string grants = table.substr(table.find("AccessGrant " + list + "[]"));
  const std::string first = grants.substr(0, grants.find("};"));
  EXPECT_NE(first.find("{GrantContext::Local, {}, EditorOriginRef::None, {}, kCap0Windows},\n"
                       "    {GrantContext::Remote, \"https://b.example/*\", "
                       "EditorOriginRef::Development, \"/*\", "
                       "kCap1Windows},\n"
                       "    {GrantContext::Remote, \"https://c.example/app/*\", "
                       "EditorOriginRef::None, \"/app/*\", "
                       "kCap1Windows},\n"),
            std::string::npos)
      << first;
  // Reached only through sets: main's core:default resolves to core:window:default, whose
  // permission allows plugin:window|title.
  EXPECT_NE(table.find("{\"plugin:window|title\", kGrants"), std::string::npos);
  // fs:default includes "none", whose empty scope still yields a global scope row for fs.
  EXPECT_NE(table.find("{\"fs\", kScope0Allow, kScope0Deny}"), std::string::npos);
}

TEST(AccessTableGenerator, RefusesFaultyManifests) {
  struct Case {
    const char* what;
    const char* file;
    const char* text;
    const char* message;
  };
  // Each case replaces or adds one file in the sound manifest, so every run has exactly one fault.
  const Case cases[] = {
      {"unknown own permission", "capabilities/main.json",
       R"({"identifier": "main", "windows": ["main-*"], "local": true, "permissions": ["allow-pang"]})",
       "allow-pang"},
      {"unknown framework permission", "capabilities/main.json",
       R"({"identifier": "main", "windows": ["main-*"], "local": true, "permissions": ["dialog:allow-open"]})",
       "no manifest \"dialog\""},
      {"misspelt key", "capabilities/main.json",
       R"({"identifier": "main", "windows": ["main-*"], "local": true, "permission": ["allow-ping"]})",
       "unknown key \"permission\""},
      {"repeated key", "capabilities/main.json",
       R"({"identifier": "main", "windows": ["main-*"], "windows": ["x"], "local": true, "permissions": ["allow-ping"]})",
       "duplicate key"},
      {"broken JSON", "permissions/app.json", R"({"name": "__app-acl__", "permissions": {)",
       "permissions/app.json"},
      {"own permission without prefix", "permissions/app.json",
       R"({"name": "__app-acl__", "permissions": {"allow-ping": {"allow": ["ping"]}, "allow-pong": {"allow": ["pong"]}, "pang": {"allow": ["pang"]}}})",
       "begin with \"allow-\""},
      {"not a command name", "permissions/app.json",
       R"({"name": "__app-acl__", "permissions": {"allow-ping": {"allow": ["Ping"]}, "allow-pong": {"allow": ["pong"]}}})",
       "\"Ping\" is not a command key"},
      {"capability not listed", "capabilities/extra.json",
       R"({"identifier": "extra", "windows": ["x"], "local": true, "permissions": ["allow-ping"]})",
       "capability extra is not listed"},
      {"listed capability missing", "app.json",
       R"({"capabilities": ["main", "web", "gone"], "editor": {"productionHost": "a.example", "developmentHost": "b.example"}})",
       "capability gone has no file"},
      {"placeholder inside a host", "capabilities/web.json",
       R"({"identifier": "web", "windows": ["web"], "remote": {"urls": ["https://x.{productionHost}/*"]}, "permissions": ["allow-ping"]})",
       "placeholder"},
      {"unknown placeholder", "capabilities/web.json",
       R"({"identifier": "web", "windows": ["web"], "remote": {"urls": ["https://{stagingHost}/*"]}, "permissions": ["allow-ping"]})",
       "placeholder"},
      {"pattern without scheme", "capabilities/web.json",
       R"({"identifier": "web", "windows": ["web"], "remote": {"urls": ["a.example/*"]}, "permissions": ["allow-ping"]})",
       "not a remote URL pattern"},
      {"capability covering no page", "capabilities/web.json",
       R"({"identifier": "web", "windows": ["web"], "local": false, "permissions": ["allow-ping"]})",
       "covers no page"},
      {"no window", "capabilities/web.json",
       R"({"identifier": "web", "windows": [], "local": true, "permissions": ["allow-ping"]})",
       "no window"},
      {"sets including each other", "permissions/framework.json",
       R"({"manifests": [{"name": "core", "sets": {"default": ["core:more"], "more": ["core:default"]}},
          {"name": "fs", "permissions": {"allow-read": {"allow": ["plugin:fs|read"]}}, "sets": {"default": ["allow-read"]}}]})",
       "include each other"},
      {"scoped command", "permissions/framework.json",
       R"({"manifests": [{"name": "core", "sets": {"default": ["fs:default"]}},
          {"name": "fs", "permissions": {"allow-read": {"allow": ["plugin:fs|read"], "scope": {"allow": ["/"]}}}, "sets": {"default": ["allow-read"]}}]})",
       "cannot carry a scope"},
  };
  // A fresh folder per case, so a table.cpp left by an earlier run cannot hide a failure.
  for (const Case& c : cases) {
    const testing::TempDir dir;
    auto files = sound_files();
    // For extra.json this adds a capability file that app.json never lists.
    files[c.file] = c.text;
    const RunResult r = generate(files, dir);
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    // A failing run must not leave a partial table that a build could still compile.
    EXPECT_FALSE(std::filesystem::exists(dir / "table.cpp")) << c.what;
  }
}

}  // namespace
}  // namespace ornel
