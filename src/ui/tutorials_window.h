// The tutorials window over the editor host's video gallery, its keyboard script, the file
// that records the answer to the tutorials notice, and the notice's texts.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/language.h"
#include "host/app.h"
#include "shell/settings.h"
#include "shell/tutorials_notice.h"

namespace ornel {

inline constexpr std::string_view kTutorialsLabel = "tutorials";

// The window's title: the Help menu item's label without its mnemonic.
std::string_view tutorials_title(LanguageIndex language);

// The gallery's address: "/tutorials" on the editor's host with "lang" set to the language
// code; none when the editor address does not parse.
std::expected<std::string, std::string> tutorials_address(std::string_view editor_address,
                                                          LanguageIndex language);

// Main thread: opens the window, or brings the open one back. Failures are logged.
void show_tutorials_window(host::App& app);
// Any thread: posts show_tutorials_window; the error when the post fails.
std::expected<void, std::string> run_tutorials_window(host::App& app);

// Records the answer (the program's version as the content); failures are ignored.
void record_tutorial_notice(const DataDir& dir);

// The notice's texts {"title", "text", "open", "later", "close"} in the language.
Json tutorials_offer_record(LanguageIndex language);

}  // namespace ornel
