// Custom URI schemes: the request's headers, and the schemes the program registered, each
// request answered by the handler of its scheme.
#include "host/gtk/scheme_request.h"

#include <cctype>

#include "host/gtk/gtk_app.h"

namespace ornel::host::gtk {

// Copies libsoup's headers into a map keyed by the lower-cased name, so lookups need not care
// about case; when a name appears more than once, the later value overwrites the earlier one. It
// returns an empty map when the request has no header object.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (h == nullptr) return out;
  soup_message_headers_foreach(
      h,
      [](const char* name, const char* value, gpointer data) {
        std::string key(name);
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        (*static_cast<std::map<std::string, std::string>*>(data))[key] = value;
      },
      &out);
  return out;
}

// Builds a SchemeRequest and gives it to the first handler registered under `scheme`. A handler's
// exception becomes a 500 plain-text reply carrying its message. When no name matches, the
// default-constructed response is what gets sent.
void GtkApp::serve_scheme(WebKitURISchemeRequest* request, const std::string& scheme) {
  SchemeRequest req;
  req.url = webkit_uri_scheme_request_get_uri(request);
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method != nullptr ? method : "GET";
  req.path = webkit_uri_scheme_request_get_path(request);
  if (const auto q = req.url.find('?'); q != std::string::npos) {
    auto end = req.url.find('#', q);
    req.query = req.url.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
  }
  req.headers = request_headers(request);
  // The label is set only when the request's web view is one this app finds; otherwise it stays
  // empty.
  if (auto w = find(webkit_uri_scheme_request_get_web_view(request))) req.label = w->label();
  SchemeResponse response;
  for (const auto& [name, handler] : m_spec.schemes) {
    if (name != scheme) continue;
    try {
      response = handler(*this, req);
    } catch (const std::exception& e) {
      response = SchemeResponse{500, "text/plain; charset=utf-8", e.what(), {}};
    }
    break;
  }
  finish_request(request, response.status, response.content_type, std::move(response.body),
                 response.headers);
}

}  // namespace ornel::host::gtk
