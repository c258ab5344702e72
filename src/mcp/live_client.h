// The seam to the live channel of the desktop program: the requests the MCP-mode process
// sends, the answer it gets back, and the client that carries them. Tool execution calls
// it directly for the desktop-window requests (show, current, export); the
// editor-operation runner sends "run" through it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/editor_contract.h"
#include "mcp/mcp_server.h"
#include "mcp/progress.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

// Open the file in a desktop editor window (or bring its window to the front), wait for
// its editor and turn to the page when one is given.
struct LiveShow {
  fs::path path;
  std::optional<std::uint64_t> page;
};

// Which document the desktop program's current editor window holds.
struct LiveCurrent {};

// The document of that window as it shows it, in the output "pdf".
struct LiveExport {
  std::string window;
};

// One editor operation on a document in a window (by label) or by path.
struct LiveRun {
  std::optional<fs::path> path;
  std::optional<std::string> window;
  std::string operation;
  Json args;
  std::map<std::string, fs::path> inputs;  // token to file path
  std::optional<Json> based_on;
};

using LiveRequest = std::variant<LiveShow, LiveCurrent, LiveExport, LiveRun>;

// The "done" answer: the request's result and the output files it carried.
struct LiveAnswer {
  Json result;
  OutputFiles outputs;
};

// The answer to LiveCurrent.
struct CurrentDoc {
  std::string label;  // the editor window that holds the document
  std::string name;
  std::optional<std::string> path;  // none for a document that is not a file on disk
};

// What current and export fail with when no desktop program answers.
inline constexpr std::string_view kDesktopNotRunning =
    "Ornel is not open, so there is no current document. Ask the user to open the document in "
    "Ornel.";

// Sends one request on its own connection and waits for its end. Failures of the channel
// and refusals of the desktop program are EditorErrors; `cancel` ends the wait with
// CANCELLED "The operation was cancelled.".
class LiveClient {
 public:
  virtual ~LiveClient() = default;
  virtual Task<std::expected<LiveAnswer, EditorError>> live_call(
      LiveRequest request, std::optional<ProgressSender> progress, std::stop_token cancel) = 0;
};

}  // namespace ornel::mcp
