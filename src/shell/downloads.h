// Downloads of editor pages: a free name in the user's Downloads folder (never over an
// existing file), the files downloaded in this run, and the notice card shown in the page.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/language.h"
#include "host/app.h"

namespace ornel {

namespace fs = std::filesystem;

inline constexpr std::string_view kNotDownloadedHere = "file non scaricato in questa sessione";

// The first name in the destination's folder at which nothing exists: the destination
// itself, else "stem (1).ext", "stem (2).ext", ... Names in `taken` count as existing.
fs::path free_download_path(const fs::path& destination,
                            const std::function<bool(const fs::path&)>& taken = {});

// Where a download proposed at `proposed` goes: a bare name (or a path that is not
// absolute) is put in `downloads` under its last component ("download" when it has none).
fs::path download_destination(std::string_view proposed, const std::optional<fs::path>& downloads);

// The path when it is a download that succeeded in this run and still exists.
[[nodiscard]] std::expected<fs::path, std::string> check_session_download(std::string_view path);

// The notice card's record for the page.
OrderedJson download_notice(bool ok, const std::optional<std::string>& path,
                            LanguageIndex language);
std::string download_notice_script(const OrderedJson& notice);

// The window handler's two halves: the destination is fixed at the request, the notice
// shown at the finish.
void on_download_requested(host::App& app, host::DownloadRequestedEvent& event);
void on_download_finished(host::App& app, host::Window& window,
                          const host::DownloadFinishedEvent& event);

}  // namespace ornel
