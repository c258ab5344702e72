// Process start-up in both modes: the application context on its own 8 MiB thread, the
// mode choice, what each mode registers on the application builder, and the event loop.
// The handlers, hooks and setup steps of the layers above the shell come in one
// StartupWiring value that the composition root builds and hands to run_program.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "access/app_context.h"
#include "host/app.h"
#include "shell/desktop_hooks.h"

namespace ornel {

enum class RunMode { Desktop, Mcp };

// MCP mode when any argument after the program path is exactly "--mcp".
RunMode choose_mode(std::span<const std::string> args);

// A Windows path list: entries separated by ";", double quotes (removed) keep ";" inside.
std::vector<std::string> split_path_list(std::string_view value);

// The fixed root folders: "--root" and the next argument, "--root=" and the rest, in order,
// then the non-empty entries of `env_roots` (the value of ORNEL_MCP_ROOTS).
std::vector<std::string> mcp_root_folders(std::span<const std::string> args,
                                          std::optional<std::string_view> env_roots);

// The editor URL with every "shell=ornel-desktop" replaced by "shell=ornel-mcp".
std::string mcp_editor_url(std::string_view editor_url);

// The marker that the autostart entry puts on the command line.
inline constexpr std::string_view kStartupTaskMarker = "--startup-task";
bool started_by_startup_task(std::span<const std::string> args);

// What MCP mode's setup step receives (the shared Bridge is registered with it by the MCP
// registration).
struct McpSetup {
  std::string editor_url;
  std::string user_agent;
  std::vector<std::string> roots;
};

// `setup_desktop`, given whether the startup task started the program.
using DesktopSetupStep =
    std::function<std::expected<void, std::string>(host::App& app, bool started_by_startup_task)>;

// MCP mode's registrations, in order: the shared Bridge as the only managed state,
// `mcp_invoke_handler`, `setup_mcp_mode` with the record. Returns `on_mcp_run_event`.
using McpModeRegistration =
    std::function<host::RunEventHandler(host::AppBuilder& builder, McpSetup setup)>;

struct StartupWiring {
  // Desktop mode.
  host::SecondInstanceHandler on_second_instance;  // the arguments of a second start
  host::SchemeHandler local_page_handler;          // the `ornel` pages
  host::CommandHandler desktop_invoke_handler;
  DesktopSetupStep setup_desktop;
  DesktopHooks desktop_hooks;          // registered as a managed state of the application
  host::RunEventHandler on_run_event;  // defaults to the desktop exit rules
  // MCP mode.
  McpModeRegistration register_mcp_mode;
  // Both modes: the command access check.
  host::AccessCheck access_check;
};

inline constexpr int kContextExitCode = 101;

using ContextBuilder = std::function<std::expected<AppContext, std::string>()>;

// Start-up with explicit parts; the process's exit code. `args` holds the program path
// first.
int run_program(const std::vector<std::string>& args, host::Backend& backend,
                const StartupWiring& wiring, const ContextBuilder& build_context);

}  // namespace ornel
