// The desktop process's command table and its handler: names matched exactly, synchronous
// commands run on the main thread inside the handler, asynchronous ones as tasks on the
// runtime; replies are JSON or bytes, failures texts. Command families register into the
// table; a name not registered is answered as an unknown one.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"
#include "host/ipc.h"
#include "host/runtime.h"

namespace ornel::commands {

enum class Runs { Sync, Async };

struct CommandSpec {
  std::string_view name;
  Runs runs;
};

// The commands of the desktop process and where each runs.
extern const std::span<const CommandSpec> kDesktopCommands;

// How a desktop command runs, none for any other name.
std::optional<CommandSpec> desktop_command_spec(std::string_view name);

// A synchronous command: runs on the main thread, reads its arguments from the call and may
// take its body (the call ends with the command).
using SyncCommand = std::function<host::IpcResult(host::App& app, host::Invocation& call)>;
// An asynchronous command: a task on the runtime that owns the call.
using AsyncCommand = std::function<Task<host::IpcResult>(host::App& app, host::Invocation call)>;

// One command as its family defines it: the name, where it runs and its handler (the one
// that matches `runs`).
struct CommandRow {
  std::string_view name;
  Runs runs = Runs::Sync;
  SyncCommand sync;
  AsyncCommand async;
};

inline CommandRow sync_command(std::string_view name, SyncCommand command) {
  return CommandRow{name, Runs::Sync, std::move(command), {}};
}
inline CommandRow async_command(std::string_view name, AsyncCommand command) {
  return CommandRow{name, Runs::Async, {}, std::move(command)};
}

class CommandTable {
 public:
  // Registers a row; an error naming the command (nothing registered) when the name is
  // taken or the row has no handler of its kind. For a table restricted to a list of specs,
  // also for a name outside it or of the other kind.
  [[nodiscard]] std::expected<void, std::string> add(CommandRow row);
  // Every row, stopping at the first that cannot be registered.
  [[nodiscard]] std::expected<void, std::string> add_rows(std::span<const CommandRow> rows);
  [[nodiscard]] bool add_sync(std::string_view name, SyncCommand command);
  [[nodiscard]] bool add_async(std::string_view name, AsyncCommand command);

  // A table that accepts only these names, each with its kind.
  static CommandTable restricted_to(std::vector<CommandSpec> specs);

  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::vector<std::string> names() const;

  // Takes the request when the name is registered (the request is then answered, now or by
  // its task); false otherwise, leaving it untouched.
  [[nodiscard]] bool handle(host::App& app, host::InvokeRequest& request) const;

 private:
  struct Entry {
    std::string name;
    Runs runs;
    SyncCommand sync;
    AsyncCommand async;
  };
  const Entry* find(std::string_view name) const;

  std::vector<Entry> m_entries;  // sorted by name
  std::optional<std::vector<CommandSpec>> m_allowed;
};

// The desktop process's command handler over `table`.
host::CommandHandler make_invoke_handler(std::shared_ptr<const CommandTable> table);
// Helpers for commands.

// A JSON reply (null for commands that reply nothing).
[[nodiscard]] inline host::IpcResult reply(Json value = nullptr) {
  return host::IpcReply(std::move(value));
}
[[nodiscard]] inline host::IpcResult reply_bytes(host::Bytes bytes) {
  return host::IpcReply(std::move(bytes));
}
[[nodiscard]] inline host::IpcResult fail(std::string error) {
  return std::unexpected(std::move(error));
}

// The window whose page sent the call; an error when it is not a window of this program.
[[nodiscard]] std::expected<host::WindowPtr, std::string> calling_window(
    host::App& app, const host::Invocation& call);

// The managed state T, or the error naming the state and the command.
template <class T>
[[nodiscard]] std::expected<T*, std::string> command_state(host::App& app,
                                                           std::string_view state_name,
                                                           std::string_view command) {
  if (T* state = app.state<T>()) return state;
  return std::unexpected("state " + std::string(state_name) + " is not managed (command " +
                         std::string(command) + ")");
}

}  // namespace ornel::commands
