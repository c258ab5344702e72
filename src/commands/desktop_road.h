// The desktop road as the start-up registers it: the shell's hooks into menus and services,
// the `ornel` page scheme, the hand-over of later starts, the document commands and the
// setup step.
#pragma once

#include "host/app.h"
#include "shell/desktop_hooks.h"

namespace ornel::commands {

// The hooks of the layers that exist in this build (menus, printing from the command line,
// the assistants' live channel). The connectivity monitor, received PDFs and update check
// hooks stay empty until their code is wired.
DesktopHooks desktop_program_hooks();

// Registers with the start-up: the process's hooks, the hand-over of later starts, the
// `ornel` page scheme, the document commands into the desktop command table and the desktop
// setup step. Called once by the composition root before the start-up runs.
void register_desktop_road();

}  // namespace ornel::commands
