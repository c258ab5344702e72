// Where the desktop program keeps its per-user files, and the fixed addresses it uses
// beside the editor's: the product's web site and the diagnostic logging endpoint.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "shell/settings.h"

namespace ornel {

// The product's web site, opened by "--online".
inline constexpr std::string_view kProductWebsite = "https://www.ornel.it/";
// Where the diagnostic page script (ORNEL_HTTPS_LOG) sends its reports.
inline constexpr std::string_view kHttpsLogEndpoint = "https://log.ornel.it/desktop/pagina";

// The program's application-data folder (named after the application identifier).
DataDir desktop_data_dir();

// The key store shared with the shell extension, in that folder; none without one.
std::optional<std::filesystem::path> desktop_key_store_path();

}  // namespace ornel
