// The records the desktop program keeps for the live channel in its Host state (the windows
// whose editor announced itself, the operations in flight), and what the editor page's five
// live commands and its page loads do to them. Every call is used only by the window that
// runs it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/ipc.h"
#include "mcp/bridge.h"
#include "mcp/editor_contract.h"
#include "mcp/progress.h"
#include "shell/states.h"

namespace ornel {

struct LiveWindow {
  mcp::EditorReady info;
};

// One live editor operation in flight, under its call id.
struct LivePendingCall {
  std::string label;                         // the window that runs it
  std::optional<mcp::ReplySender> reply;     // taken when the reply is delivered
  std::map<std::string, std::filesystem::path> inputs;  // token to file
  mcp::OutputFiles outputs;                  // name to bytes, written by the page
  std::optional<mcp::ProgressSender> progress;
};

}  // namespace ornel

namespace ornel::mcp {

inline constexpr std::string_view kNoSuchLiveCall =
    "nessuna operazione MCP in corso con questo id in questa finestra";
inline constexpr std::string_view kWindowReloadedText =
    "The Ornel window reloaded during the operation.";

// Records the window's announcement; one that cannot be read counts as offering nothing.
void live_ready(Host& host, const std::string& label, const Json& info);
// A copy of the window's announcement, when it made one.
std::optional<EditorReady> live_window_info(Host& host, const std::string& label);

// The call with that id when it belongs to the window.
std::shared_ptr<LivePendingCall> find_live_call(Host& host, std::uint64_t id,
                                                std::string_view label);

// The file the call's inputs give for the token, read whole outside the lock.
std::expected<host::Bytes, std::string> live_read_input(Host& host, std::string_view label,
                                                        std::uint64_t id, std::string_view token);
// The raw body under the "x-ornel-output" name of the "x-ornel-call" call of the window;
// the body is moved out of the call.
std::expected<void, std::string> live_write_output(Host& host, host::Invocation& call);
// Queued on the call's progress sender; dropped for a call that is not the window's.
void route_live_progress(Host& host, std::string_view label, std::uint64_t id,
                         ProgressReport report);
// Delivered once; later replies and calls that are not the window's are dropped.
void route_live_reply(Host& host, std::string_view label, std::uint64_t id, bool ok,
                      std::optional<Json> result, std::optional<EditorError> error);

// A new page load in the window: its announcement is forgotten by the shell; here each of
// its calls still waiting ends with UNAVAILABLE kWindowReloadedText.
void fail_live_calls(Host& host, const std::string& label);

}  // namespace ornel::mcp
