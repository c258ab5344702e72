// The folders one tool call may use: the fixed roots, the settings folders and the
// client's file roots, each made canonical, kept when it is an existing folder, sorted and
// without duplicates. Recomputed for every call.
#pragma once

#include <filesystem>
#include <vector>

#include "host/runtime.h"
#include "mcp/mcp_server.h"
#include "mcp/session.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

// Never fails: every source that fails contributes nothing. The client is asked for its
// roots only when it announced the roots capability in an `initialize` that asked for a
// version before the stateless one; that request has a time limit and ends with the
// request's cancellation.
Task<std::vector<fs::path>> authorized_folders(const McpServer& server,
                                               const RequestContext& context);

// Steps 5 to 7 on collected paths: canonical existing folders, path order, no repeats.
std::vector<fs::path> canonical_folders(const std::vector<fs::path>& collected);

// The local paths of the client's "roots" answer; roots that are not local file URLs are
// refused.
std::vector<fs::path> root_paths(const Json& roots_answer);

}  // namespace ornel::mcp
