// The desktop road as the start-up registers it: the shell's hooks into menus and services,
// the `ornel` page scheme, the hand-over of later starts, the document commands and the
// setup step.
#pragma once

#include "host/app.h"
#include "shell/desktop_hooks.h"

namespace ornel::commands {

// The hooks of the layers that exist in this build (menus, printing from the command line).
// The live channel, connectivity monitor, received PDFs and update check hooks stay empty
// until their code is wired.
DesktopHooks desktop_program_hooks();

// Registers, on the builder: the hooks record (a managed state), the single-instance
// hand-over, the `ornel` scheme, the document commands into the desktop command table and
// the setup step. The plugins, the thirteen states and the command handler are the
// start-up's own registrations.
void register_desktop_road(host::AppBuilder& builder, bool startup_task);

}  // namespace ornel::commands
