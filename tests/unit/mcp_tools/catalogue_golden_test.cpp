// The whole catalogue against its reviewed snapshot, and every schema through a real JSON
// Schema validator. Both dumps go to the build tree; the snapshot is under fixtures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "mcp/tools/catalogue.h"

extern char** environ;

namespace ornel::mcp {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string catalogue_text(std::span<const std::string> entity_types) {
  return dump_pretty(tools_json(build_tools(entity_types))) + "\n";
}

TEST(CatalogueSnapshot, MatchesReviewedSnapshot) {
  const fs::path golden = fs::path(ORNEL_FIXTURES_DIR) / "mcp_tools" / "catalogue.json";
  const std::string actual = catalogue_text({});
  const std::string expected = read_text(golden);
  if (actual != expected) {
    const fs::path written = fs::current_path() / "mcp_tools_catalogue.actual.json";
    write_text(written, actual);
    FAIL() << "the catalogue differs from " << golden << "; the catalogue as built is in "
           << written << " (compare with diff, review every change, then copy it over)";
  }
}

// Runs a program from an argument vector and returns its exit status and its output.
struct RunResult {
  int status = -1;
  std::string output;
};

RunResult run_program(const std::vector<std::string>& args, const fs::path& output_file) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  RunResult result;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.output = "cannot start " + args[0] + ": " + std::strerror(rc);
    return result;
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.output = read_text(output_file);
  return result;
}

// Both the bare catalogue and one with announced entity types (which adds "enum" lists)
// must be accepted by the validator that MCP clients use.
TEST(CatalogueSnapshot, EverySchemaPassesJsonSchemaValidator) {
  const std::vector<std::string> names{"PERSON", "IBAN"};
  const Json dump{{"without_entity_types", tools_json(build_tools({}))},
                  {"with_entity_types", tools_json(build_tools(names))}};
  const fs::path dump_file = fs::current_path() / "mcp_tools_schemas.json";
  write_text(dump_file, dump_compact(dump));
  const fs::path script = fs::path(ORNEL_SOURCE_DIR) / "tests/unit/mcp_tools/check_schemas.py";
  const RunResult run = run_program({"/usr/bin/python3", script.string(), dump_file.string()},
                                    fs::current_path() / "mcp_tools_schemas.log");
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
}  // namespace ornel::mcp
