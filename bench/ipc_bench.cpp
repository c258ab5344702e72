// IPC benchmark: a small JSON command round trip and 80 MiB through the byte path, both
// ways, through the host, against the same work in a bare WebKitGTK program (a
// script-message round trip; a custom-scheme fetch). Run under a display:
//   xvfb-run -a ipc_bench [json_iterations] [byte_iterations]
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/command_table.h"
#include "host/gtk/gtk_backend.h"
#include "host/local_url.h"
#include "host/window_builder.h"

namespace {

// The size of the downloaded block, 83,886,080 bytes; the bare /up buffer also starts at this
// size.
constexpr std::size_t kBig = 80u * 1024u * 1024u;

// Built once, on the first call, and shared by both programs' download paths. Byte i is (i*31+7)
// mod 256, so i=0 gives 7, i=1 gives 38 and i=9 gives 30.
const std::vector<std::uint8_t>& big_template() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kBig);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31u + 7u);
    return b;
  }();
  return bytes;
}

// The page side, the same for both programs; `api` supplies the three operations.
std::string bench_page(const std::string& api, int json_n, int byte_n) {
  // `api` comes first, so the script finds json, up, down and report. Each timing is a per-call
  // average taken after untimed warm-ups (100 JSON calls, one upload, one download), and report
  // receives json_ms, up_ms, down_ms and down_size.
  return "<!DOCTYPE html><html><body><script>\n" + api +
         "\nvar JSON_N = " + std::to_string(json_n) + ", BYTE_N = " + std::to_string(byte_n) +
         R"JS(;
(async function () {
  var arg = { path: "/home/user/Documents/report.pdf", size: 1234, flag: true };
  for (var i = 0; i < 100; i++) await api.json(arg);
  var t0 = performance.now();
  for (var i = 0; i < JSON_N; i++) await api.json(arg);
  var json = (performance.now() - t0) / JSON_N;
  var big = new Uint8Array(80 * 1024 * 1024);
  for (var i = 0; i < big.length; i += 4096) big[i] = i & 255;
  await api.up(big); await api.down();
  t0 = performance.now();
  for (var i = 0; i < BYTE_N; i++) await api.up(big);
  var up = (performance.now() - t0) / BYTE_N;
  var size = 0;
  t0 = performance.now();
  for (var i = 0; i < BYTE_N; i++) size = (await api.down()).length;
  var down = (performance.now() - t0) / BYTE_N;
  api.report({ json_ms: json, up_ms: up, down_ms: down, down_size: size });
})();
</script></body></html>)JS";
}

// ---- through the host ----

int run_host(int json_n, int byte_n) {
  using namespace ornel;
  // The four commands the page invokes: echo returns its JSON body, upload replies with only the
  // byte count, download replies with a fresh copy of the template, and report prints and exits.
  auto table = std::make_shared<commands::CommandTable>();
  (void)table->add_sync("echo", [](host::App&, const host::Invocation& call) -> host::IpcResult {
    return host::IpcReply(std::get<Json>(call.body));
  });
  (void)table->add_sync("upload", [](host::App&, const host::Invocation& call) -> host::IpcResult {
    return host::IpcReply(Json(std::get<host::Bytes>(call.body).size()));
  });
  (void)table->add_sync("download", [](host::App&, const host::Invocation&) -> host::IpcResult {
    return host::IpcReply(host::Bytes(big_template()));
  });
  (void)table->add_sync("report", [](host::App& app, const host::Invocation& call) -> host::IpcResult {
    // The report goes to stdout as one JSON line and is flushed before exiting, because run_child
    // reads this output through a pipe.
    std::printf("%s\n", std::get<Json>(call.body).dump().c_str());
    std::fflush(stdout);
    app.exit(0);
    return host::IpcReply(Json(nullptr));
  });
  // report is not awaited, since the app exits as soon as it handles it.
  const std::string api = R"JS(var ipc = window.__ORNEL_IPC__; var api = {
    json: function (a) { return ipc.invoke("echo", a); },
    up: function (b) { return ipc.invoke("upload", b); },
    down: function () { return ipc.invoke("download", {}); },
    report: function (r) { ipc.invoke("report", r); } };)JS";
  const std::string html = bench_page(api, json_n, byte_n);
  host::AppBuilder builder;
  builder.invoke_handler(commands::make_invoke_handler(table))
      .uri_scheme("ornel",
                  [html](host::App&, const host::SchemeRequest&) {
                    return host::SchemeResponse{200, "text/html; charset=utf-8", html, {}};
                  })
      .setup([](host::App& app) -> std::expected<void, std::string> {
        // The "bench" window loads the local page URL, and a failure to build it becomes setup's
        // error.
        auto made =
            host::webview_window_builder(app, "bench", host::local_page_url("bench")).build();
        if (!made) return std::unexpected(made.error());
        return {};
      });
  auto backend = host::gtk::make_gtk_backend();
  auto built = builder.build(*backend);
  // A failed build prints no JSON, which main then reports as a failed run.
  if (!built) return 1;
  // run blocks until app.exit, and its result becomes this process's exit code.
  return (*built)->run({});
}

// ---- a bare WebKitGTK program doing the same work ----

GMainLoop* g_loop = nullptr;

// Echo for the bare JSON round trip: the page sends JSON text, this returns the same text as a JS
// string, and the page's JSON.parse rebuilds the object. Returning TRUE tells WebKit the reply has
// been given.
gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer) {
  gchar* text = jsc_value_to_string(value);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  g_free(text);
  return TRUE;
}

// The bare report is printed as one JSON line and flushed for the pipe; quitting g_loop then lets
// run_bare return.
void on_bare_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  g_main_loop_quit(g_loop);
}

// Takes over the caller's reference to `bytes`: the stream holds its own reference, so the one
// passed in is dropped at the end.
void bare_finish(WebKitURISchemeRequest* request, const char* type, GBytes* bytes) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Routes by path: /up counts an uploaded body, /down sends a copy of the template, and any other
// path, including /bench, gets the page passed as `page`.
void on_bare_scheme(WebKitURISchemeRequest* request, gpointer page) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/up") {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    // The body is read into a buffer that starts at 80 MiB and doubles whenever it is full, until
    // a read returns 0 (end) or a negative value (error); only the total is kept.
    std::vector<std::uint8_t> buffer(kBig);
    std::size_t filled = 0;
    for (;;) {
      // For example, a body of exactly 80 MiB fills the buffer, the next pass grows it to 160 MiB,
      // and the read after that returns 0.
      if (filled == buffer.size()) buffer.resize(buffer.size() * 2);
      const gssize n = g_input_stream_read(body, buffer.data() + filled, buffer.size() - filled,
                                           nullptr, nullptr);
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    g_object_unref(body);
    const std::string size = std::to_string(filled);
    // The upload answers with the count as text, such as "83886080", which the page reads with
    // r.text().
    bare_finish(request, "text/plain", g_bytes_new(size.data(), size.size()));
  } else if (path == "/down") {
    // The heap copy belongs to the GBytes, whose free function deletes it when the last reference
    // goes.
    auto* copy = new std::vector<std::uint8_t>(big_template());
    bare_finish(request, "application/octet-stream",
                g_bytes_new_with_free_func(
                    copy->data(), copy->size(),
                    [](gpointer d) { delete static_cast<std::vector<std::uint8_t>*>(d); }, copy));
  } else {
    // `page` is the static html from run_bare, passed in as user data.
    const auto* html = static_cast<const std::string*>(page);
    bare_finish(request, "text/html", g_bytes_new(html->data(), html->size()));
  }
}

// Runs the same page and the same operations without the host: JSON goes through a script message
// handler with a reply, and bytes go through fetch on a custom scheme.
int run_bare(int json_n, int byte_n) {
  gtk_init(nullptr, nullptr);
  g_loop = g_main_loop_new(nullptr, FALSE);
  const std::string api = R"JS(var h = window.webkit.messageHandlers; var api = {
    json: function (a) { return h.bare.postMessage(JSON.stringify(a)).then(JSON.parse); },
    up: function (b) { return fetch("bare://localhost/up", { method: "POST", body: b }).then(function (r) { return r.text(); }); },
    down: function () { return fetch("bare://localhost/down").then(function (r) { return r.arrayBuffer(); }).then(function (b) { return new Uint8Array(b); }); },
    report: function (r) { h.report.postMessage(JSON.stringify(r)); } };)JS";
  // Static, so its address stays valid as the scheme handler's user data for the life of the
  // process.
  static const std::string html = bench_page(api, json_n, byte_n);
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  webkit_web_context_register_uri_scheme(context, "bare", on_bare_scheme,
                                         const_cast<std::string*>(&html), nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // "bare" answers through the with-reply signal, so postMessage returns a promise; "report" needs
  // no answer.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare_message),
                   nullptr);
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_bare_report), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  // The page itself is on the bare scheme, so it is served by the handler's fallback branch.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/bench");
  // Returns once on_bare_report quits the loop.
  g_main_loop_run(g_loop);
  return 0;
}

// Runs this executable in one mode through the shell, with its path single-quoted so spaces
// survive, and returns the JSON from its stdout.
std::string run_child(const char* self, const char* mode, int json_n, int byte_n) {
  const std::string command = std::string("'") + self + "' " + mode + " " + std::to_string(json_n) +
                              " " + std::to_string(byte_n);
  FILE* pipe = popen(command.c_str(), "r");
  // An empty result fails to parse in main and counts as a failed run.
  if (pipe == nullptr) return {};
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  // The report object has no nested braces, so its start is the last '{':
  // "warning\n{\"json_ms\":0.2}\n" becomes "{\"json_ms\":0.2}\n". With no brace, the whole output
  // is returned for the error message.
  const auto brace = out.rfind('{');
  return brace == std::string::npos ? out : out.substr(brace);
}

}  // namespace

int main(int argc, char** argv) {
  // The --host and --bare forms are how run_child starts this executable in each mode.
  if (argc >= 4 && std::strcmp(argv[1], "--host") == 0) {
    return run_host(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (argc >= 4 && std::strcmp(argv[1], "--bare") == 0) {
    return run_bare(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  // Defaults are 2000 JSON round trips and 5 passes each way for the 80 MiB block.
  const int json_n = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int byte_n = argc > 2 ? std::atoi(argv[2]) : 5;
  // The two children run one after the other, not at the same time.
  const std::string bare = run_child(argv[0], "--bare", json_n, byte_n);
  const std::string host = run_child(argv[0], "--host", json_n, byte_n);
  // With exceptions turned off, text that is not JSON gives a discarded value instead of throwing.
  const auto bj = ornel::Json::parse(bare, nullptr, false);
  const auto hj = ornel::Json::parse(host, nullptr, false);
  if (bj.is_discarded() || hj.is_discarded()) {
    std::fprintf(stderr, "a run failed:\nbare: %s\nhost: %s\n", bare.c_str(), host.c_str());
    return 1;
  }
  std::printf("%-28s %12s %12s %8s\n", "operation", "bare (ms)", "host (ms)", "ratio");
  // Each ratio is host over bare, so 0.200 ms bare and 0.300 ms host prints 1.50; the exit status
  // is 0 whatever the ratios.
  for (const char* key : {"json_ms", "up_ms", "down_ms"}) {
    const double b = bj[key].get<double>();
    const double h = hj[key].get<double>();
    const char* name = std::strcmp(key, "json_ms") == 0 ? "small JSON round trip"
                       : std::strcmp(key, "up_ms") == 0 ? "80 MiB page -> program"
                                                        : "80 MiB program -> page";
    std::printf("%-28s %12.3f %12.3f %8.2f\n", name, b, h, h / b);
  }
  return 0;
}
