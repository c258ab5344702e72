// The desktop program's part of the start-up wiring: the shell's hooks into menus and
// services, the `ornel` page scheme, the hand-over of a second start and the setup step.
#pragma once

#include "host/app.h"
#include "shell/desktop_hooks.h"
#include "shell/startup.h"

namespace ornel::commands {

// The hooks the layers above the shell fill: menus and auxiliary windows, printing from the
// command line, received PDFs with the notification-area icon, connectivity, updates, the
// reset of the editor, the window geometry saved on exit and the assistants' live channel.
DesktopHooks desktop_program_hooks();

// The desktop mode's wiring: desktop_program_hooks(), the hand-over of a second start, the
// `ornel` page scheme and the desktop setup step. Builds the desktop command table first (a
// faulty family ends the start here). The invoke handler, the access check and MCP mode are
// the composition root's to add.
StartupWiring desktop_program_wiring();

}  // namespace ornel::commands
