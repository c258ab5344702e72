#include "ui/local_page_handler.h"

#include "shell/desktop_env.h"
#include "ui/about_page.h"
#include "ui/local_pages.h"

namespace ornel {
namespace {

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

LocalPageServer make_server() {
  LocalPageServer server;
  server.set_builder(LocalPage::About, about_page);
  return server;
}

}  // namespace

host::SchemeResponse local_page_handler(host::App&, const host::SchemeRequest& request) {
  static const LocalPageServer server = make_server();
  const LocalPageResponse page = server.serve(LocalPageRequest{request.path, request.query});
  host::SchemeResponse response;
  response.status = page.status;
  response.content_type = page.content_type;
  response.body = page.body;
  return response;
}

}  // namespace ornel
