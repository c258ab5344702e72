/*
 * Serves the commands that add or remove this program's MCP server entry in an assistant's
 * configuration, and that give the entry text for other clients. client_folder validates the
 * "client" argument and finds that assistant's configuration folder, and both connect and
 * disconnect start from it. Connecting also passes the server command and the UI language.
 */
#include "commands/mcp_client_commands.h"

#include "commands/args.h"
#include "mcp/client_config.h"

namespace ornel::commands {
namespace {

// The assistant named by "client" and its configuration folder.
[[nodiscard]] std::expected<std::pair<mcp::ClientKind, std::filesystem::path>, std::string>
client_folder(const host::Invocation& call) {
  auto id = Args(call).text("client");
  if (!id) return std::unexpected(id.error());
  const mcp::ClientKind kind = mcp::client_kind(*id);
  // An unknown name fails here; a known client with no configuration folder fails with its display
  // name plus a fixed suffix.
  if (kind == mcp::ClientKind::Unknown) return std::unexpected(std::string(mcp::kUnknownClient));
  auto folder = mcp::client_config_path(kind);
  if (!folder) return std::unexpected(std::string(mcp::client_info(kind).name) + " non trovato");
  return std::pair{kind, std::move(*folder)};
}

host::IpcResult mcp_connect_client(host::App&, const host::Invocation& call) {
  auto client = client_folder(call);
  if (!client) return fail(client.error());
  if (auto done = mcp::connect_client(client->first, client->second, mcp::mcp_server_command(), ui_language());
      !done)
    return fail(done.error());
  return reply();
}

host::IpcResult mcp_disconnect_client(host::App&, const host::Invocation& call) {
  auto client = client_folder(call);
  if (!client) return fail(client.error());
  if (auto done = mcp::disconnect_client(client->first, client->second); !done) return fail(done.error());
  return reply();
}

host::IpcResult mcp_config_snippet(host::App&, const host::Invocation&) {
  // Needs no arguments; the snippet is built from the server command alone.
  return reply(mcp::config_snippet(mcp::mcp_server_command()));
}

}  // namespace

std::vector<CommandRow> mcp_client_commands() {
  return {
      sync_command("mcp_connect_client", mcp_connect_client),
      sync_command("mcp_disconnect_client", mcp_disconnect_client),
      sync_command("mcp_config_snippet", mcp_config_snippet),
  };
}

}  // namespace ornel::commands
