// The application update at run time: the check that reads the release file and offers a
// newer version to the editor pages, the start-up check, the verified package download and
// the installation that hands the package to the desktop's default handler for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "access/app_context.h"
#include "host/app.h"
#include "host/runtime.h"
#include "services/app_update.h"
#include "services/update_http.h"

namespace ornel {

namespace fs = std::filesystem;

// The offered version, none when nothing newer is out, or the error text.
using CheckOutcome = std::expected<std::optional<std::string>, std::string>;

// Reads the release file; a newer version than `running` becomes the pending offer of
// AppUpdate (its handed-out flag cleared) and every editor page is asked to look for it.
[[nodiscard]] Task<CheckOutcome> check_for_update(
    host::App& app, UpdateMode mode, std::string running = std::string(kProgramVersion));

// The start-up check: only where updates are enabled and "checkUpdates" is on, after
// `delay`; an error is logged as "[ornel-desktop] aggiornamento: <error>".
Task<void> startup_update_check(host::App& app,
                                std::chrono::steady_clock::duration delay = kStartupCheckDelay);
// Starts the start-up check as a task on the runtime.
void spawn_update_check(host::App& app);

// Downloads the package into a new private folder (mode 0700) under `temp_root`: written to
// "<name>.part", created exclusively without following links, then renamed to its name. More
// than `cap` bytes fail with "pacchetto troppo grande". On every failure the partial file
// and the folder are removed. The downloaded file's path.
[[nodiscard]] std::expected<fs::path, std::string> download_package(
    const std::string& url, const fs::path& temp_root, const HttpGetOptions& options,
    std::uint64_t cap = kLargestPackage);

// The request options of a package download in this mode.
HttpGetOptions package_download_options(bool test_mode);

// Downloads the pending offer's package and opens it with the default handler for its type.
[[nodiscard]] Task<std::expected<void, std::string>> install_app_update(host::App& app,
                                                                        UpdateMode mode);

}  // namespace ornel
