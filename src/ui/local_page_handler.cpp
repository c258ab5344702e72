#include "ui/local_page_handler.h"

#include "ui/local_pages.h"
#include "ui/mcp_console_page.h"
#include "ui/preferences_page.h"
#include "ui/received_page.h"

namespace ornel {

host::SchemeResponse local_page_handler(host::App& app, const host::SchemeRequest& request) {
  // Pages are built from the state of the moment, so the server is made per request.
  LocalPageServer server;
  server.set_builder(LocalPage::McpConsole, [](const LocalPageRequest&) { return mcp_console_page_html(); });
  server.set_builder(LocalPage::Preferences, [&app](const LocalPageRequest&) {
    return preferences_page_html(read_preferences_inputs(app), ui_language());
  });
  server.set_builder(LocalPage::Received,
                     [&app](const LocalPageRequest&) { return received_notice_page(app); });
  const LocalPageResponse page = server.serve(LocalPageRequest{request.path, request.query});
  host::SchemeResponse response;
  response.status = page.status;
  response.content_type = page.content_type;
  response.body = page.body;
  return response;
}

}  // namespace ornel
