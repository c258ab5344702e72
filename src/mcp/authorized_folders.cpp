/*
 * Works out which folders a tool call may reach. Fixed roots, saved settings folders and, when the
 * client qualifies, the client's answer to roots/list are pooled. The pool is then reduced to
 * existing canonical directories, sorted, with repeats removed.
 */
#include "mcp/authorized_folders.h"

#include <algorithm>

#include "core/paths.h"
#include "mcp/prefs.h"
#include "mcp/protocol.h"

namespace ornel::mcp {

// Anything that is not an object with a "roots" array, and any root without a string "uri", is
// skipped silently.
std::vector<fs::path> root_paths(const Json& roots_answer) {
  std::vector<std::string> uris;
  if (roots_answer.is_object()) {
    if (auto roots = roots_answer.find("roots"); roots != roots_answer.end() && roots->is_array()) {
      for (const Json& root : *roots) {
        if (!root.is_object()) continue;
        auto uri = root.find("uri");
        if (uri != root.end() && uri->is_string()) uris.push_back(uri->get<std::string>());
      }
    }
  }
  std::vector<fs::path> paths;
  std::size_t cursor = 0;
  while (auto path = first_file_url_path(uris, cursor)) paths.push_back(std::move(*path));
  return paths;
}

// For example, "/a/../b" and "/b" both canonicalise to "/b" and are kept once. A path that does
// not exist or is a file is dropped.
std::vector<fs::path> canonical_folders(const std::vector<fs::path>& collected) {
  std::vector<fs::path> folders;
  for (const fs::path& p : collected) {
    std::error_code ec;
    fs::path canonical = fs::canonical(p, ec);
    if (ec) continue;
    if (!fs::is_directory(canonical, ec) || ec) continue;
    folders.push_back(std::move(canonical));
  }
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
  std::vector<fs::path> unique;
  for (fs::path& f : folders) {
    // Sorting brings equal paths next to each other, so comparing only with the last kept path is
    // enough.
    if (!unique.empty() && same_path(unique.back(), f)) continue;
    unique.push_back(std::move(f));
  }
  return unique;
}

Task<std::vector<fs::path>> authorized_folders(const McpServer& server,
                                               const RequestContext& context) {
  std::vector<fs::path> collected = server.fixed_roots;
  for (fs::path& f : load_mcp_prefs(server.app_data).folders) collected.push_back(std::move(f));

  // Without a peer, only the fixed roots and settings folders count.
  if (context.peer) {
    const auto hello = context.peer->client_hello();
    const bool announced =
        hello && hello->capabilities.is_object() && hello->capabilities.contains("roots");
    if (announced && version_before(hello->requested_version, kStatelessVersion)) {
      auto answer = co_await context.peer->request("roots/list", Json::object(),
                                                   server.roots_time_limit, context.cancel);
      // A failed or timed-out request adds nothing.
      if (answer) {
        for (fs::path& p : root_paths(*answer)) collected.push_back(std::move(p));
      }
    }
  }
  co_return canonical_folders(collected);
}

}  // namespace ornel::mcp
