// The arguments of an editor page's progress and reply commands, the same for the hidden
// MCP editor and for a live editor window.
#pragma once

#include <cstdint>
#include <optional>

#include "commands/args.h"
#include "core/json.h"
#include "mcp/progress.h"

namespace ornel::commands {

// "call", "done", "total" (null allowed) and "message" (null allowed).
struct EditorProgressArgs {
  std::uint64_t call = 0;
  mcp::ProgressReport report;
};
[[nodiscard]] ArgResult<EditorProgressArgs> editor_progress_args(const Args& args);

// "call", "ok" and "result" (null allowed); each caller reads "error" in its own form.
struct EditorReplyArgs {
  std::uint64_t call = 0;
  bool ok = false;
  std::optional<Json> result;
};
[[nodiscard]] ArgResult<EditorReplyArgs> editor_reply_args(const Args& args);

}  // namespace ornel::commands
