// The MCP console page ("console-mcp"): its template filled with the UI language, the
// heading and the texts its script shows.
#pragma once

#include <string>

#include "core/json.h"
#include "core/language.h"

namespace ornel {

// {"lang", "texts": {heading, sub, search, follow, copy, copied, clear, clearConfirm, count,
// error, off, offButton, list, start, end, empty}}.
Json mcp_console_page_data(LanguageIndex language);
std::string mcp_console_page_html(LanguageIndex language);
std::string mcp_console_page_html();

}  // namespace ornel
