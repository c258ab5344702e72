// The commands of the received-PDF notice and of the preferences page's settings: the
// received-PDF switches and folders, the latest received file, the recent-document list,
// the update and layout switches and the layout reset.
#pragma once

#include "commands/command_table.h"

namespace ornel::commands {

// open_received_pdf, set_received_pdf_notify, set_received_background, received_add_folder,
// received_remove_folder, clear_recent_documents, set_check_updates, set_remember_layout
// and reset_layout.
std::vector<CommandRow> received_commands();

}  // namespace ornel::commands
