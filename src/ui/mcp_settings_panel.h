// The MCP tab of the preferences page: assistant access, the authorized folders, one row
// per assistant with the action that fits its state, the command for other clients and the
// way to the console; its texts in the UI language, every inserted value escaped.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/language.h"
#include "mcp/client_config.h"
#include "mcp/prefs.h"

namespace ornel {

// Where each assistant can be downloaded, in the order of mcp::kClients.
inline constexpr std::array<std::string_view, 3> kClientDownloadPages = {
    "https://claude.ai/download", "https://github.com/openai/codex", "https://github.com/google-gemini/gemini-cli"};

enum class ClientStatus { NotInstalled, Connected, ToConnect };

struct McpPanelInputs {
  mcp::McpPrefs prefs;
  std::array<ClientStatus, 3> clients{};
  std::string server_command;
};

ClientStatus client_status(mcp::ClientKind kind, const std::optional<std::filesystem::path>& folder);
// The settings, the assistants' files and the server command as they are now.
McpPanelInputs read_mcp_panel_inputs(const mcp::AppDataDir& app_data);

std::string mcp_settings_panel_html(const McpPanelInputs& inputs, LanguageIndex language);

}  // namespace ornel
