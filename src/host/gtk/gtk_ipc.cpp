// The byte half of the IPC transport: calls posted to the internal scheme, checked against
// the window's token, and the store of bytes replies a page fetches once.
#include <libsoup/soup.h>

#include <cstdlib>

#include "core/log.h"
#include "host/gtk/gtk_app.h"
#include "host/gtk/scheme_request.h"

namespace ornel::host::gtk {
namespace {

using platform::glib::Ref;
using platform::glib::String;

// The whole request body, read once into its buffer.
Bytes request_body(WebKitURISchemeRequest* request,
                   const std::map<std::string, std::string>& headers) {
  // The buffer starts at the declared Content-Length, or at 64 KiB when the header is missing,
  // zero or not a number, and doubles each time it fills.
  Bytes body;
  const Ref<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  // A request without a body yields an empty buffer.
  if (!stream) return body;
  std::size_t expected = 0;
  if (auto it = headers.find("content-length"); it != headers.end()) {
    expected = static_cast<std::size_t>(std::strtoull(it->second.c_str(), nullptr, 10));
  }
  body.resize(expected > 0 ? expected : 64 * 1024);
  std::size_t filled = 0;
  for (;;) {
    // With an exact length of 10 bytes, the first read fills the buffer. The buffer then doubles
    // to 20, the next read returns 0 and the loop ends. The resize after the loop trims it back to
    // 10.
    if (filled == body.size()) body.resize(body.size() * 2);
    const gssize n = g_input_stream_read(stream.get(), body.data() + filled, body.size() - filled,
                                         nullptr, nullptr);
    // Zero marks the end of the stream, and a negative result also stops the reading, keeping what
    // was read so far.
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  body.resize(filled);
  return body;
}

// Percent-decodes the command path. When GLib rejects the escapes, the text is used as it came.
std::string decode(std::string_view text) {
  const String decoded(g_uri_unescape_string(std::string(text).c_str(), nullptr));
  if (!decoded) return std::string(text);
  return decoded.str();
}

// CORS headers for every answer. The request's origin, looked up by its lower-case name, is echoed
// back, or "*" is used when there is none. no-store keeps replies out of caches.
std::map<std::string, std::string> cors_headers(const std::map<std::string, std::string>& request) {
  std::map<std::string, std::string> out;
  const auto origin = request.find("origin");
  out["Access-Control-Allow-Origin"] = origin != request.end() ? origin->second : "*";
  out["Access-Control-Allow-Methods"] = "POST, GET, OPTIONS";
  out["Access-Control-Allow-Headers"] = "*";
  out["Access-Control-Expose-Headers"] = "Content-Type";
  out["Cache-Control"] = "no-store";
  return out;
}

}  // namespace

// Serves preflights, one-time fetches of stashed bytes replies, and POSTed command calls. Command
// calls go to dispatch with a responder that answers later.
void GtkApp::serve_ipc_request(WebKitURISchemeRequest* request) {
  auto headers = request_headers(request);
  auto cors = cors_headers(headers);
  const gchar* method_text = webkit_uri_scheme_request_get_http_method(request);
  const std::string method = method_text != nullptr ? method_text : "GET";
  // A preflight gets 204 with the CORS headers before any token check, since a browser preflight
  // does not carry the custom token header.
  if (method == "OPTIONS") {
    finish_request(request, 204, "text/plain", std::string(), cors);
    return;
  }
  // Every refusal is a 400 plain-text answer with the same CORS headers.
  auto refuse = [&](std::string text) {
    finish_request(request, 400, "text/plain; charset=utf-8", std::move(text), cors);
  };
  // The calling window is found from the web view that issued the request.
  auto window = find(webkit_uri_scheme_request_get_web_view(request));
  if (!window) return refuse("IPC call refused: unknown caller");
  // Only the object injected into the window's main frame holds the token.
  const auto token = headers.find("x-ornel-ipc-token");
  if (token == headers.end() || token->second != window->token()) {
    log_fmt("chiamata IPC rifiutata nella finestra {}: mittente sconosciuto", window->label());
    return refuse("IPC call refused: unknown caller");
  }
  // The token is removed, so the command never sees it among its headers.
  headers.erase(token);
  std::string path = webkit_uri_scheme_request_get_path(request);
  // The stored id is the path with its leading slash and the "__reply/" prefix removed:
  // "/__reply/ab12" is looked up as "ab12".
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (constexpr std::string_view reply = "__reply/"; path.starts_with(reply)) {
    const auto it = m_stashed.find(path.substr(reply.size()));
    // Only the window a reply was stashed for can fetch it, and erasing it makes each id usable
    // once.
    if (it == m_stashed.end() || it->second.label != window->label()) {
      return refuse("IPC reply not found");
    }
    Bytes bytes = std::move(it->second.bytes);
    m_stashed.erase(it);
    finish_request(request, 200, "application/octet-stream", std::move(bytes), cors);
    return;
  }
  // Only reply fetches may use another method; a command call must be a POST.
  if (method != "POST") return refuse("IPC call refused: a call is a POST");
  Invocation call;
  call.label = window->label();
  call.url = window->url();
  call.command = decode(path);
  // The body is read before the headers move into the call, because request_body reads
  // Content-Length from them.
  call.body = request_body(request, headers);
  call.headers = std::move(headers);
  // An added reference keeps the request alive until the responder answers, which may be much
  // later. Through the shared_ptr, every copy of the callbacks shares that one reference.
  auto held = std::make_shared<Ref<WebKitURISchemeRequest>>(platform::glib::add_ref(request));
  // The responder may run off the main thread, so the answer is posted with run_on_main. A failed
  // result becomes a 400, bytes go out raw, and JSON is serialized with invalid UTF-8 replaced
  // instead of throwing.
  Responder responder(call.command, [this, held, cors](IpcResult result) {
    auto answer = [held, cors, result = std::move(result)]() mutable {
      if (!result) {
        finish_request(held->get(), 400, "text/plain; charset=utf-8", std::move(result.error()),
                       cors);
      } else if (auto* bytes = std::get_if<Bytes>(&*result)) {
        finish_request(held->get(), 200, "application/octet-stream", std::move(*bytes), cors);
      } else {
        finish_request(held->get(), 200, "application/json",
                       std::get<Json>(*result).dump(-1, ' ', false, Json::error_handler_t::replace),
                       cors);
      }
    };
    (void)run_on_main(std::move(answer));
  });
  dispatch(std::move(call), std::move(responder));
}

// Keeps bytes for a page to fetch through __reply/<id>, ties them to the window label, and returns
// the random id.
std::string GtkApp::stash_reply(const std::string& label, Bytes bytes) {
  std::string id = random_token();
  m_stashed[id] = StashedReply{label, std::move(bytes)};
  // A reply the page never fetched (it navigated away) is dropped after a while.
  auto* held = new std::pair<GtkApp*, std::string>(this, id);
  // After 120 seconds the timer erases the entry, and erasing an id that was already fetched does
  // nothing. The destroy notify frees the heap pair once the source is removed.
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, 120,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<std::pair<GtkApp*, std::string>*>(data);
        p->first->m_stashed.erase(p->second);
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::pair<GtkApp*, std::string>*>(data); });
  return id;
}

}  // namespace ornel::host::gtk
