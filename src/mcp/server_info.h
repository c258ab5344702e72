// How the server describes itself to the assistant: the `initialize` answer with its
// instructions text, and the client label the trace records carry.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/language.h"
#include "mcp/session.h"

namespace ornel::mcp {

inline constexpr std::string_view kServerName = "ornel-pdf-locale";
inline constexpr std::string_view kServerVersion = "1.1.55";
inline constexpr std::string_view kServerDescriptionText =
    "Ornel PDF on this computer: reads, edits, converts and redacts PDFs with the Ornel engine, "
    "without uploading them.";
// The product's web site, as the build knows it.
inline constexpr std::string_view kProductWebsite = "https://www.ornel.it/";

inline constexpr Localized kServerTitle = {"Ornel PDF (locale)", "Ornel PDF (local)",
                                           "Ornel PDF (local)", "Ornel PDF (lokal)",
                                           "Ornel PDF (local)"};

extern const std::string_view SERVER_INSTRUCTIONS;

// The server description, built afresh: protocol version "2026-07-28" (the session puts
// the negotiated one in its `initialize` answer), tools with listChanged only, the server
// information with the title in the current UI language, and the instructions.
Json get_server_info();
Json get_server_info(LanguageIndex language);

// The client's name, a space and its version from the session's `initialize`; empty when
// the session has no client information.
std::string client_label(const RequestContext& context);
std::string client_label(const Peer& peer);

}  // namespace ornel::mcp
