// The desktop process's command table, made from the rows of the command families, and the
// handler the process registers over it.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace ornel::commands {

// A family's rows, made when the table is built.
using CommandFamily = std::vector<CommandRow> (*)();

// The families whose rows make up the desktop table.
std::span<const CommandFamily> desktop_command_families();

// A table restricted to kDesktopCommands with the rows of `families`; an error naming the
// first name defined twice, the first row without a handler and the first row outside the
// list or of the other kind.
[[nodiscard]] std::expected<CommandTable, std::string> build_desktop_command_table(
    std::span<const CommandFamily> families = desktop_command_families());

// The desktop table, built once; a faulty family ends the process with its error.
const CommandTable& desktop_command_table();

// `desktop_invoke_handler`: the handler over desktop_command_table().
[[nodiscard]] bool desktop_invoke_handler(host::App& app, host::InvokeRequest& request);

}  // namespace ornel::commands
