// Custom URI schemes: reading a request's headers and finishing a request with a response.
#pragma once

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/linux/glib_util.h"

namespace ornel::host::gtk {

// Moves `bytes` into a GBytes without copying them.
template <class Buffer>
platform::glib::Ref<GBytes, &g_bytes_unref> wrap_bytes(Buffer&& bytes) {
  auto* owned = new std::decay_t<Buffer>(std::forward<Buffer>(bytes));
  return platform::glib::Ref<GBytes, &g_bytes_unref>(g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::decay_t<Buffer>*>(data); }, owned));
}

template <class Buffer>
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    Buffer&& body, const std::map<std::string, std::string>& headers) {
  const auto size = static_cast<gint64>(body.size());
  const auto bytes = wrap_bytes(std::forward<Buffer>(body));
  const platform::glib::Ref<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const platform::glib::Ref<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), h);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The request's headers, names in lower case.
std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request);

}  // namespace ornel::host::gtk
