/*
 * Builds the desktop command table once, from the rows of the listed families. The table is
 * restricted to kDesktopCommands, so every row must name a listed command with the matching kind.
 * It also offers the handler that routes invocations through that table.
 */
#include "commands/desktop_commands.h"

#include <array>
#include <cstdlib>

#include "commands/dispatcher_commands.h"
#include "commands/document_commands.h"
#include "commands/image_commands.h"
#include "commands/menu_commands.h"
#include "commands/mcp_client_commands.h"
#include "commands/mcp_console_commands.h"
#include "commands/language_commands.h"
#include "commands/link_commands.h"
#include "commands/live_commands.h"
#include "commands/menu_state_commands.h"
#include "commands/update_commands.h"
#include "commands/support_commands.h"
#include "commands/view_commands.h"
#include "commands/window_commands.h"
#include "commands/received_commands.h"
#include "core/log.h"

namespace ornel::commands {

namespace {

// One line per family; a family's rows live in its own file.
constexpr auto kFamilies = std::to_array<CommandFamily>({
    document_commands,
    image_commands,
    language_commands,
    menu_state_commands,
    update_commands,
    support_commands,
    window_commands,
    view_commands,
    menu_commands,
    received_commands,
    mcp_console_commands,
    mcp_client_commands,
    dispatcher_commands,
    link_commands,
    live_commands,
});

}  // namespace

// The families are added in this order, which decides which faulty row's error is reported first.
std::span<const CommandFamily> desktop_command_families() { return kFamilies; }

// Each family function is called once per build and returns fresh rows. The first failing family
// stops the build with the error of its row.
std::expected<CommandTable, std::string> build_desktop_command_table(
    std::span<const CommandFamily> families) {
  CommandTable table = CommandTable::restricted_to(
      std::vector<CommandSpec>(kDesktopCommands.begin(), kDesktopCommands.end()));
  for (const CommandFamily family : families) {
    if (auto added = table.add_rows(family()); !added) return std::unexpected(added.error());
  }
  return table;
}

const CommandTable& desktop_command_table() {
  // A function-local static is built on first use, and C++ makes that initialization thread-safe.
  // A build error is logged and the process aborts, so no caller ever sees a partial table.
  static const CommandTable table = [] {
    auto built = build_desktop_command_table();
    if (!built) {
      log_fmt("tabella dei comandi: {}", built.error());
      std::abort();
    }
    return std::move(*built);
  }();
  return table;
}

// Returns false for a name that no family registered.
bool desktop_invoke_handler(host::App& app, host::InvokeRequest& request) {
  return desktop_command_table().handle(app, request);
}

}  // namespace ornel::commands
