// Carries out, in the desktop program's editor windows, each request that arrives on the
// live channel: naming the current document, showing a PDF, and running one editor
// operation at a time (across every connection) in a window through its page's live host
// script. Also the " – Assistant" title suffix of the windows an assistant worked in.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/app.h"
#include "host/runtime.h"
#include "mcp/bridge.h"
#include "mcp/live_protocol.h"
#include "mcp/prefs.h"
#include "shell/desktop_hooks.h"

namespace ornel::mcp {

using LiveOutcome = std::expected<LiveDone, EditorError>;

struct LiveHostSetup {
  AppDataDir app_data;  // the MCP settings are read from here for every request
  std::chrono::milliseconds ready_wait{120000};
  std::chrono::milliseconds ready_poll{200};
  std::chrono::milliseconds operation_limit{1800000};
  std::chrono::milliseconds window_check{1000};
};

inline constexpr std::string_view kMcpOffText =
    "Ornel does not accept requests from AI assistants right now: the user turned it off. Ask "
    "the user to turn it on in Ornel PDF: Edit > Preferences > AI assistants (MCP).";
inline constexpr std::string_view kNoCurrentDocumentText =
    "No document is open in Ornel. Ask the user to open one, or pass the path of a PDF in an "
    "authorized folder.";
inline constexpr std::string_view kExportGoneText = "The document is no longer open in Ornel.";
inline constexpr std::string_view kRunGoneText =
    "The document is no longer open in Ornel: ask the user to open it again.";
inline constexpr std::string_view kNotPdfPrefix = "Not a PDF file: ";
inline constexpr std::string_view kOpenFailedPrefix = "Ornel could not open a window: ";
inline constexpr std::string_view kOpenFailedText = "Ornel could not open a window.";
inline constexpr std::string_view kWindowClosedText = "The Ornel window of the document was closed.";
inline constexpr std::string_view kWindowNoMcpText =
    "The Ornel window opened the document, but its editor did not offer its tools to MCP. Ask "
    "the user to sign in to Ornel in that window; this version of the editor may also not be "
    "able to work in the window yet.";
inline constexpr std::string_view kMainThreadGone = "main thread not running";

// "window.__ornelMcpLiveCall && window.__ornelMcpLiveCall(id, "op", args, basedOn);"
std::string live_call_script(std::uint64_t id, std::string_view operation, const Json& args,
                             const std::optional<Json>& based_on);
// "window.__ornelMcpLiveCancel && window.__ornelMcpLiveCancel(id);"
std::string live_cancel_script(std::uint64_t id);

class LiveDispatch {
 public:
  LiveDispatch(host::App& app, ShellHooks hooks, LiveHostSetup setup);

  Task<LiveOutcome> dispatch_live_request(LiveRequest request, ProgressSender progress,
                                          std::stop_token cancel);

  // The label of a window whose editor is ready and holds the PDF.
  Task<std::expected<std::string, EditorError>> open_document_for_live(fs::path path,
                                                                       bool bring_to_front);

  Task<LiveOutcome> run_live_operation(std::string label, std::string operation, Json args,
                                       std::map<std::string, fs::path> inputs,
                                       std::optional<Json> based_on, ProgressSender progress,
                                       std::stop_token cancel);

 private:
  Task<bool> window_exists(const std::string& label);

  host::App& m_app;
  ShellHooks m_hooks;
  LiveHostSetup m_setup;
  AsyncLock m_run_lock;  // one live editor operation at a time, in arrival order
};

// The window's title with the assistant suffix once an assistant worked in it.
std::string assistant_window_title(host::App& app, const std::string& label, std::string title);
// Adds the window to the assistant windows and its title suffix (on the main thread).
void mark_assistant_window(host::App& app, const std::string& label);
std::expected<void, std::string> set_window_title_raw(host::Window& window, std::string_view title);

}  // namespace ornel::mcp
