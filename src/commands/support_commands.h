// The support page's commands: the service's manifest, the page's answers to the shell's
// questions, the account of the editor window the support window belongs to, and the request.
#pragma once

#include <string>
#include <vector>

#include "commands/command_table.h"
#include "host/app.h"

namespace ornel::commands {

// support_manifest, report_to_shell, support_account and support_send.
std::vector<CommandRow> support_commands();

// The support page for a request of the `ornel` scheme: its data gathered from the source
// window's document, the MCP trace and the remembered sender; the privacy link goes to
// `privacy_url`.
host::SchemeResponse support_page_response(host::App& app, const host::SchemeRequest& request,
                                           std::string privacy_url);

}  // namespace ornel::commands
