// The commands that keep the editor's view across sessions: the side panels the page shows
// (pannelli.json and the View menu's check marks), the zoom the user last chose and the
// zoom a document opens with (vista.json).
#pragma once

#include <optional>

#include "commands/command_table.h"
#include "shell/settings.h"

namespace ornel::commands {

// The zoom a page reports: "fitPage", "fitWidth", or "zoom" with a finite percentage
// (rounded, then held within 25..400); none for anything else.
std::optional<Zoom> reported_zoom(std::string_view mode, std::optional<double> percent);

// panel_preferences, report_panels, report_zoom, set_open_zoom.
std::vector<CommandRow> view_commands();

}  // namespace ornel::commands
