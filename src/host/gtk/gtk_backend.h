// The GTK 3 + WebKitGTK backend of the host: the program's windows, webviews, menus,
// dialogs, tray icon and single-instance hand-over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/app.h"

namespace ornel::host::gtk {

struct GtkBackendOptions {
  // The process's arguments (program path first), handed to a running instance by a later
  // start. Empty: read from the process.
  std::vector<std::string> args;
  // The folder of the single-instance socket. Empty: $XDG_RUNTIME_DIR, else a 0700 folder
  // of the program's own in the temporary folder.
  std::string runtime_dir;
  // The folder of the web-process extension that carries large byte transfers. Empty:
  // found beside the program.
  std::string web_extensions_dir;
};

std::unique_ptr<Backend> make_gtk_backend(GtkBackendOptions options = {});

// The internal scheme that carries raw-byte calls and bytes replies.
inline constexpr std::string_view kIpcScheme = "ornel-ipc";

}  // namespace ornel::host::gtk
