/*
 * Serves the live channel's page commands, each bound to the shared Host state. live_command wraps
 * each handler so that it fetches the Host first and fails the command if that state is missing;
 * live_commands then builds a sync row for every entry of kLiveRows. Each handler passes the
 * calling window's label, with its arguments, to the matching mcp live function and replies empty
 * or, for input reads, with raw bytes.
 */
#include "commands/live_commands.h"

#include "commands/args.h"
#include "commands/editor_call_args.h"
#include "mcp/live/live_calls.h"

namespace ornel::commands {
namespace {

// A live command may take the call's body.
using LiveCommand = host::IpcResult (*)(Host& host, host::Invocation& call);

SyncCommand live_command(LiveCommand run) {
  return [run](host::App& app, host::Invocation& call) -> host::IpcResult {
    // The command's name is passed along so a missing state can be reported against it.
    auto host = command_state<Host>(app, "Host", call.command);
    if (!host) return fail(host.error());
    return run(**host, call);
  };
}

host::IpcResult mcp_live_ready(Host& host, host::Invocation& call) {
  auto info = Args(call).json("info");
  if (!info) return fail(info.error());
  mcp::live_ready(host, call.label, *info);
  return reply();
}

host::IpcResult mcp_live_read_input(Host& host, host::Invocation& call) {
  const Args args(call);
  // The operation's call id and its token are both required; the bytes come back as a binary
  // reply.
  auto id = args.u64("call");
  if (!id) return fail(id.error());
  auto token = args.text("token");
  if (!token) return fail(token.error());
  auto bytes = mcp::live_read_input(host, call.label, *id, *token);
  if (!bytes) return fail(bytes.error());
  return reply_bytes(std::move(*bytes));
}

host::IpcResult mcp_live_write_output(Host& host, host::Invocation& call) {
  // Receives the whole invocation rather than parsed fields.
  auto written = mcp::live_write_output(host, call);
  if (!written) return fail(written.error());
  return reply();
}

host::IpcResult mcp_live_progress(Host& host, host::Invocation& call) {
  auto progress = editor_progress_args(Args(call));
  if (!progress) return fail(progress.error());
  mcp::route_live_progress(host, call.label, progress->call, std::move(progress->report));
  return reply();
}

// Absent or null, or an object with the texts "code" and "message" (other keys ignored),
// or an array of those two texts.
[[nodiscard]] ArgResult<std::optional<mcp::EditorError>> editor_error_arg(const Args& args,
                                                                          std::string_view key) {
  auto value = args.opt_json(key);
  if (!value) return std::unexpected(value.error());
  // Absent or null gives an empty optional, not an error; a value that does not read as an editor
  // error is reported as invalid under this key.
  if (!*value) return std::optional<mcp::EditorError>();
  auto error = mcp::read_editor_error(**value);
  if (!error) return std::unexpected(args.invalid(key, error.error()));
  return std::optional<mcp::EditorError>(std::move(*error));
}

host::IpcResult mcp_live_reply(Host& host, host::Invocation& call) {
  const Args args(call);
  auto fields = editor_reply_args(args);
  if (!fields) return fail(fields.error());
  auto error = editor_error_arg(args, "error");
  if (!error) return fail(error.error());
  // The call id, ok flag and result come from editor_reply_args; the error goes along even when
  // empty.
  mcp::route_live_reply(host, call.label, fields->call, fields->ok, std::move(fields->result),
                        std::move(*error));
  return reply();
}

struct LiveRow {
  std::string_view name;
  LiveCommand run;
};

// Every row here is wrapped the same way by live_command when live_commands builds the table.
constexpr auto kLiveRows = std::to_array<LiveRow>({
    {"mcp_live_ready", mcp_live_ready},
    {"mcp_live_read_input", mcp_live_read_input},
    {"mcp_live_write_output", mcp_live_write_output},
    {"mcp_live_progress", mcp_live_progress},
    {"mcp_live_reply", mcp_live_reply},
});

}  // namespace

std::vector<CommandRow> live_commands() {
  std::vector<CommandRow> rows;
  for (const LiveRow& row : kLiveRows) rows.push_back(sync_command(row.name, live_command(row.run)));
  return rows;
}

}  // namespace ornel::commands
