/*
 * Answers a scheme request by building a fresh LocalPageServer, registering builders for the
 * console, preferences, about and received pages on top of its built-in start and unreachable
 * pages, serving the request's path and query, and copying status, content type and body into the
 * host response.
 */
#include "ui/local_page_handler.h"

#include "shell/desktop_env.h"
#include "ui/about_page.h"
#include "ui/local_pages.h"
#include "ui/mcp_console_page.h"
#include "ui/preferences_page.h"
#include "ui/received_page.h"

namespace ornel {
namespace {

// Each build detail comes from the query; a parameter that is absent stays an empty optional, and
// one given without a value becomes an empty string.
std::string about_page(const LocalPageRequest& request) {
  AboutPageValues values;
  values.build = query_param(request, "build");
  values.version = query_param(request, "version");
  values.radaee = query_param(request, "radaee");
  values.build_time = query_param(request, "buildTime");
  values.build_id = query_param(request, "buildId");
  values.auto_open = read_about_prefs(desktop_data_dir());
  return about_html(values, ui_language());
}

}  // namespace

host::SchemeResponse local_page_handler(host::App& app, const host::SchemeRequest& request) {
  // Pages are built from the state of the moment, so the server is made per request.
  LocalPageServer server;
  server.set_builder(LocalPage::McpConsole, [](const LocalPageRequest&) { return mcp_console_page_html(); });
  server.set_builder(LocalPage::Preferences, [&app](const LocalPageRequest&) {
    return preferences_page_html(read_preferences_inputs(app), ui_language());
  });
  server.set_builder(LocalPage::About, about_page);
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
