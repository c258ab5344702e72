// The document and file commands of the editor page: the shell's identity, thumbnails of
// local files, opening a path, fetching and saving the window's document, the thumbnail-log
// switch and the open dialog; and the unreachable page's retry of the editor.
#pragma once

#include "commands/command_table.h"

namespace ornel::commands {

// is_desktop_shell, get_file_thumbnail, open_file_path, take_pending_open_path,
// load_open_file, get_thumbnail_logging, set_thumbnail_logging, save_file_path,
// open_pdf_dialog and retry_editor.
std::vector<CommandRow> document_commands();

}  // namespace ornel::commands
