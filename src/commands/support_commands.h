// The support page's commands: the service's manifest, the page's answers to the shell's
// questions, the account of the editor window the support window belongs to, and the request.
#pragma once

#include <vector>

#include "commands/command_table.h"

namespace ornel::commands {

// support_manifest, report_to_shell, support_account and support_send.
std::vector<CommandRow> support_commands();

}  // namespace ornel::commands
