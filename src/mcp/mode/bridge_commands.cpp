/*
 * Runs the MCP-mode command table, which holds only the bridge commands named in kBridgeCommands.
 * Each invocation passes through a wrapper that looks up the managed Bridge and checks the calling
 * window's label and URL with may_use_bridge before the command's own function runs. Each command
 * parses its arguments with Args, forwards them to the matching bridge_* function, and turns any
 * argument or bridge error into fail. kBridgeRows pairs names with functions. mcp_command_table
 * builds its table once from those rows, and mcp_invoke_handler hands every request to it.
 */
#include "mcp/mode/bridge_commands.h"

#include <cstdlib>
#include <vector>

#include "commands/args.h"
#include "commands/editor_call_args.h"
#include "core/log.h"

namespace ornel::mcp {

using commands::Args;
using commands::fail;
using commands::reply;

namespace {

// A bridge command may take the call's body.
using BridgeCommand = host::IpcResult (*)(Bridge& bridge, host::Invocation& call);

// Every bridge command first finds the Bridge and checks who is calling: the hidden editor
// window, on a page of an editor host or of the program's own scheme.
commands::SyncCommand bridge_command(BridgeCommand run) {
  // The function pointer is captured by value, and the lookup and caller check run on every call.
  // A missing Bridge or a disallowed label or URL therefore fails before the command's body is
  // reached.
  return [run](host::App& app, host::Invocation& call) -> host::IpcResult {
    auto bridge = bridge_from_state(app, call.command);
    if (!bridge) return fail(bridge.error());
    // bridge holds a Bridge pointer inside an expected, so the double dereference yields the
    // Bridge itself.
    if (!may_use_bridge(**bridge, call.label, call.url)) {
      return fail(host::command_not_allowed_text(call.command));
    }
    return run(**bridge, call);
  };
}

host::IpcResult mcp_ready(Bridge& bridge, host::Invocation& call) {
  // "info" must parse as JSON; it is handed on unchanged to bridge_ready.
  auto info = Args(call).json("info");
  if (!info) return fail(info.error());
  bridge_ready(bridge, *info);
  return reply();
}

host::IpcResult mcp_read_input(Bridge& bridge, host::Invocation& call) {
  const Args args(call);
  // Both "call" and "token" must parse before the Bridge is consulted; the bytes go back as a
  // binary reply, not as JSON.
  auto id = args.u64("call");
  if (!id) return fail(id.error());
  auto token = args.text("token");
  if (!token) return fail(token.error());
  auto bytes = bridge_read_input(bridge, *id, *token);
  if (!bytes) return fail(bytes.error());
  return commands::reply_bytes(std::move(*bytes));
}

host::IpcResult mcp_write_output(Bridge& bridge, host::Invocation& call) {
  // The whole invocation is passed on, so the output can be taken from the call's body rather than
  // from named arguments.
  auto written = bridge_write_output(bridge, call);
  if (!written) return fail(written.error());
  return reply();
}

host::IpcResult mcp_progress(Bridge& bridge, host::Invocation& call) {
  auto progress = commands::editor_progress_args(Args(call));
  if (!progress) return fail(progress.error());
  bridge_progress(bridge, progress->call, std::move(progress->report));
  return reply();
}

// The page's failure: an object with the texts "code" and "message" (other keys ignored).
commands::ArgResult<std::optional<EditorError>> editor_error_arg(const Args& args,
                                                                 std::string_view key) {
  // An absent key gives an empty optional, not an error. A present value that is not an object
  // fails with a type reason naming "struct EditorError". "code" is checked before "message", so a
  // value lacking both reports "code".
  auto value = args.opt_json(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<EditorError>();
  if (!(*value)->is_object()) {
    return std::unexpected(
        args.invalid(key, commands::invalid_type_reason(**value, "struct EditorError")));
  }
  auto code = commands::field_text(**value, "code");
  if (!code) return std::unexpected(args.invalid(key, code.error()));
  auto message = commands::field_text(**value, "message");
  if (!message) return std::unexpected(args.invalid(key, message.error()));
  return std::optional<EditorError>(EditorError{std::move(*code), std::move(*message)});
}

host::IpcResult mcp_reply(Bridge& bridge, host::Invocation& call) {
  const Args args(call);
  auto fields = commands::editor_reply_args(args);
  if (!fields) return fail(fields.error());
  // The reply fields are validated before "error", so a bad call id or result is reported first.
  auto error = editor_error_arg(args, "error");
  if (!error) return fail(error.error());
  bridge_reply(bridge, fields->call, fields->ok, std::move(fields->result), std::move(*error));
  return reply();
}

struct BridgeRow {
  std::string_view name;
  BridgeCommand run;
};

// These names must match kBridgeCommands, because the table is restricted to those specs before
// the rows are added.
constexpr auto kBridgeRows = std::to_array<BridgeRow>({
    {"mcp_ready", mcp_ready},
    {"mcp_read_input", mcp_read_input},
    {"mcp_write_output", mcp_write_output},
    {"mcp_progress", mcp_progress},
    {"mcp_reply", mcp_reply},
});

}  // namespace

std::expected<Bridge*, std::string> bridge_from_state(host::App& app, std::string_view command) {
  return commands::command_state<Bridge>(app, "Bridge", command);
}

std::vector<commands::CommandRow> bridge_commands() {
  std::vector<commands::CommandRow> rows;
  for (const BridgeRow& row : kBridgeRows)
    rows.push_back(commands::sync_command(row.name, bridge_command(row.run)));
  return rows;
}

const commands::CommandTable& mcp_command_table() {
  // As a function-local static, the table is built once, on first use, and initialisation is
  // thread-safe under C++ rules.
  static const commands::CommandTable table = [] {
    auto t = commands::CommandTable::restricted_to(
        std::vector<commands::CommandSpec>(kBridgeCommands.begin(), kBridgeCommands.end()));
    if (auto added = t.add_rows(bridge_commands()); !added) {
      log_fmt("tabella dei comandi MCP: {}", added.error());
      // Logs and then aborts instead of continuing with a table whose handlers could not be added.
      std::abort();
    }
    return t;
  }();
  return table;
}

bool mcp_invoke_handler(host::App& app, host::InvokeRequest& request) {
  return mcp_command_table().handle(app, request);
}

}  // namespace ornel::mcp
