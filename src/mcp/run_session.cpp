/*
 * Runs MCP mode over standard input and output. spawn_mcp_server creates a Session writing to
 * standard output, starts the standard-input reader and spawns run_mcp_server detached on the
 * server's executor. That task does the handshake, writes the session "start" and "end" trace
 * records around serve(), and calls exit_app when the session ends or the handshake fails.
 */
#include "mcp/run_session.h"

#include "core/paths.h"
#include "mcp/request_handler.h"
#include "mcp/server_info.h"
#include "mcp/stdio_transport.h"

namespace ornel::mcp {

Task<void> run_mcp_server(std::shared_ptr<Session> session, std::shared_ptr<const McpServer> server,
                          std::function<void()> exit_app) {
  Json roots = Json::array();
  // Roots are rendered as display paths before the handshake, for the "start" record.
  for (const fs::path& root : server->fixed_roots) roots.push_back(display_path(root));

  auto started = co_await session->handshake();
  if (!started) {
    write_stderr_line(std::string(kHandshakeFailedPrefix) + started.error());
    if (exit_app) exit_app();
    co_return;
  }
  if (server->trace) {
    write_trace(*server->trace, "session",
                Json{{"event", "start"},
                     {"client", client_label(*session)},
                     {"version", kServerVersion},
                     {"roots", std::move(roots)}});
  }
  // serve() returns when the session ends; only then are the "end" record and exit_app reached.
  co_await session->serve();
  if (server->trace) write_trace(*server->trace, "session", Json{{"event", "end"}});
  if (exit_app) exit_app();
}

TraceLog make_trace_log(const AppDataDir& app_data) {
  return TraceLog{process_id_text(), mcp_data_folder(app_data)};
}

void spawn_mcp_server(std::shared_ptr<const McpServer> server, std::function<void()> exit_app) {
  auto session =
      Session::create(server->executor, stdout_sink(), std::make_shared<McpRequestHandler>(server));
  start_stdin_reader(session);
  asio::co_spawn(server->executor, run_mcp_server(session, server, std::move(exit_app)),
                 asio::detached);
}

}  // namespace ornel::mcp
