// The received-PDF notice page ("ricevuto"): the latest received file and the offer to open
// it, in the UI language.
#pragma once

#include <string>
#include <string_view>

#include "core/language.h"
#include "host/app.h"

namespace ornel {

// The page for a file name (shown as given, escaped here).
std::string received_notice_html(LanguageIndex language, std::string_view file_name);

// The latest received PDF's file name; empty when nothing was received (or the state is
// missing or its lock poisoned).
std::string latest_received_name(host::App& app);

// The page as the scheme serves it: the latest file, the current UI language.
std::string received_notice_page(host::App& app);

}  // namespace ornel
