#include "ui/local_page_handler.h"

#include "ui/local_pages.h"

namespace ornel {

host::SchemeResponse local_page_handler(host::App&, const host::SchemeRequest& request) {
  static const LocalPageServer server;
  const LocalPageResponse page = server.serve(LocalPageRequest{request.path, request.query});
  host::SchemeResponse response;
  response.status = page.status;
  response.content_type = page.content_type;
  response.body = page.body;
  return response;
}

}  // namespace ornel
