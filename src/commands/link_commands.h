// Commands through which pages hand work to the desktop: links for the browser or mail
// program, the files downloaded in this run, the tutorials notice, the reset and the
// default PDF application.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "core/json.h"

namespace ornel::commands {

inline constexpr std::string_view kDesktopEntryId = "ornel-desktop.desktop";
inline constexpr std::string_view kSchemeRefused = "schema non ammesso";
inline constexpr std::string_view kProgramRefused =
    "file non aperto: è un programma (aprilo dalla sua cartella)";

std::vector<CommandRow> link_commands();

// Whether the file is a program or installer by its name or its first bytes.
bool looks_like_program(const std::filesystem::path& path);

// {"supported": true, "is_default", "current"} from the desktop's PDF handler.
Json default_pdf_status();

}  // namespace ornel::commands
