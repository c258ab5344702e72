// The commands through which an editor page steers the native side: a menu command run as
// if chosen from the window's menu, a document of the web service's storage added to the
// recent documents, and a line of the page's diagnostics on standard error.
#pragma once

#include "commands/command_table.h"

namespace ornel::commands {

// run_menu_command, add_recent_document, debug_log.
std::vector<CommandRow> menu_commands();

}  // namespace ornel::commands
