// The editor language choice, the one-time offer of the video tutorials, the tutorials
// window, and the About page's links and switch.
#pragma once

#include "commands/command_table.h"

namespace ornel::commands {

// editor_language, set_editor_language, tutorials_offer, tutorials_offer_answer,
// open_tutorials_window, about_open and set_about_auto_open.
std::vector<CommandRow> language_commands();

// The offer is made once per run; this starts a new run's count (for tests of the offer).
void reset_tutorials_offer_for_run();

}  // namespace ornel::commands
