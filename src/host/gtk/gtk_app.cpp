// The GTK application: the main loop and posting to it, run events and exit, the URI
// schemes (the program's pages and the byte half of the IPC transport), downloads,
// dialogs, the tray icon, default handlers and the single-instance hand-over.
#include "host/gtk/gtk_app.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/log.h"
#include "host/gtk/single_instance.h"

namespace ornel::host::gtk {
namespace {

using platform::glib::Error;
using platform::glib::error_text;

// Moves `bytes` into a GBytes without copying them.
template <class Buffer>
GBytes* wrap_bytes(Buffer&& bytes) {
  auto* owned = new std::decay_t<Buffer>(std::forward<Buffer>(bytes));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::decay_t<Buffer>*>(data); }, owned);
}

template <class Buffer>
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    Buffer&& body, const std::map<std::string, std::string>& headers) {
  const auto size = static_cast<gint64>(body.size());
  GBytes* bytes = wrap_bytes(std::forward<Buffer>(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers)
    soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  if (h == nullptr) return out;
  soup_message_headers_foreach(
      h,
      [](const char* name, const char* value, gpointer data) {
        std::string key(name);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        (*static_cast<std::map<std::string, std::string>*>(data))[key] = value;
      },
      &out);
  return out;
}

// The whole request body, read once into its buffer.
Bytes request_body(WebKitURISchemeRequest* request,
                   const std::map<std::string, std::string>& headers) {
  Bytes body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  std::size_t expected = 0;
  if (auto it = headers.find("content-length"); it != headers.end()) {
    expected = static_cast<std::size_t>(std::strtoull(it->second.c_str(), nullptr, 10));
  }
  body.resize(expected > 0 ? expected : 64 * 1024);
  std::size_t filled = 0;
  for (;;) {
    if (filled == body.size()) body.resize(body.size() * 2);
    const gssize n =
        g_input_stream_read(stream, body.data() + filled, body.size() - filled, nullptr, nullptr);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  body.resize(filled);
  g_object_unref(stream);
  return body;
}

std::string path_of(const char* uri) {
  std::string out;
  if (uri == nullptr) return out;
  gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
  if (path != nullptr) {
    out = path;
    g_free(path);
  }
  return out;
}

std::string decode(std::string_view text) {
  gchar* decoded = g_uri_unescape_string(std::string(text).c_str(), nullptr);
  if (decoded == nullptr) return std::string(text);
  std::string out(decoded);
  g_free(decoded);
  return out;
}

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

struct SchemeData {
  GtkApp* app;
  std::string scheme;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* d = static_cast<SchemeData*>(data);
  if (d->scheme == kIpcScheme) {
    d->app->serve_ipc_request(request);
  } else {
    d->app->serve_scheme(request, d->scheme);
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer app) {
  static_cast<GtkApp*>(app)->handle_download(download);
}

std::vector<std::string> process_args() {
  std::vector<std::string> out;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) out.push_back(arg);
  return out;
}

std::string current_dir() {
  gchar* cwd = g_get_current_dir();
  std::string out(cwd);
  g_free(cwd);
  return out;
}

struct DownloadData {
  GtkApp* app;
  std::string label;
  bool failed = false;
};

std::string download_url(WebKitDownload* d) {
  WebKitURIRequest* r = webkit_download_get_request(d);
  const gchar* uri = r != nullptr ? webkit_uri_request_get_uri(r) : nullptr;
  return uri != nullptr ? uri : "";
}

std::shared_ptr<GtkWebWindow> download_window(const DownloadData& data) {
  return std::dynamic_pointer_cast<GtkWebWindow>(data.app->window(data.label));
}

gboolean download_decide_cb(WebKitDownload* d, gchar* suggested, gpointer user) {
  auto* data = static_cast<DownloadData*>(user);
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path dest = folder != nullptr ? folder : g_get_home_dir();
  // Only the suggested name's last part: a name cannot lead out of the folder.
  std::filesystem::path name =
      std::filesystem::path(suggested != nullptr ? suggested : "").filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  dest /= name;
  WindowEvent event = DownloadRequestedEvent{download_url(d), dest.string(), false};
  if (auto w = download_window(*data)) w->emit(event);
  const auto& decided = std::get<DownloadRequestedEvent>(event);
  if (decided.cancel) {
    webkit_download_cancel(d);
    return TRUE;
  }
  gchar* target = g_filename_to_uri(decided.destination.c_str(), nullptr, nullptr);
  if (target == nullptr) {
    // A destination that is no file address would leave the download waiting forever.
    webkit_download_cancel(d);
    return TRUE;
  }
  webkit_download_set_destination(d, target);
  g_free(target);
  return TRUE;
}

void download_failed_cb(WebKitDownload*, GError*, gpointer user) {
  static_cast<DownloadData*>(user)->failed = true;
}

void download_finished_cb(WebKitDownload* d, gpointer user) {
  auto* data = static_cast<DownloadData*>(user);
  auto w = download_window(*data);
  if (!w) return;
  const std::string path = path_of(webkit_download_get_destination(d));
  WindowEvent event = DownloadFinishedEvent{
      download_url(d), path.empty() ? std::nullopt : std::optional<std::string>(path),
      !data->failed};
  w->emit(event);
}

void message_response_cb(GtkDialog* d, gint response, gpointer user) {
  auto* f = static_cast<MessageDone*>(user);
  const bool confirmed = response == GTK_RESPONSE_OK;
  if (*f) {
    auto call = std::exchange(*f, nullptr);
    call(confirmed);
  }
  gtk_widget_destroy(GTK_WIDGET(d));
}

using PathsCallback = std::function<void(std::vector<std::filesystem::path>)>;

void file_response_cb(GtkNativeDialog* d, gint response, gpointer) {
  auto* f = static_cast<PathsCallback*>(g_object_get_data(G_OBJECT(d), "ornel-done"));
  std::vector<std::filesystem::path> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
    for (GSList* it = files; it != nullptr; it = it->next) {
      paths.emplace_back(static_cast<const char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  if (f != nullptr && *f) {
    auto call = std::exchange(*f, nullptr);
    call(std::move(paths));
  }
  g_object_unref(d);
}

class GtkTray : public Tray {
 public:
  GtkTray(GtkApp& app, TrayOptions options) : m_app(&app), m_options(std::move(options)) {
    m_indicator = app_indicator_new(m_options.id.c_str(), m_options.icon_name.c_str(),
                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_title(m_indicator, m_options.tooltip.c_str());
    (void)set_menu(m_options.menu);
  }
  ~GtkTray() override {
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(m_indicator);
  }
  const std::string& id() const override { return m_options.id; }
  std::expected<void, std::string> set_menu(std::vector<MenuEntry> menu) override {
    m_options.menu = std::move(menu);
    GtkApp* app = m_app;
    auto on_menu = m_options.on_menu;
    MenuBuild built = build_menu(m_options.menu, nullptr,
                                 [app, on_menu](const std::string& id) {
                                   if (on_menu) on_menu(*app, id);
                                 },
                                 {});
    gtk_widget_show_all(built.widget);
    app_indicator_set_menu(m_indicator, GTK_MENU(built.widget));
    return {};
  }
  std::expected<void, std::string> set_tooltip(std::string_view tooltip) override {
    m_options.tooltip = std::string(tooltip);
    app_indicator_set_title(m_indicator, m_options.tooltip.c_str());
    return {};
  }
  std::expected<void, std::string> set_visible(bool visible) override {
    m_visible = visible;
    app_indicator_set_status(m_indicator,
                             visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }
  bool visible() const override { return m_visible; }

 private:
  GtkApp* m_app;
  TrayOptions m_options;
  AppIndicator* m_indicator = nullptr;
  bool m_visible = true;
};

class GtkBuiltApp : public BuiltApp {
 public:
  explicit GtkBuiltApp(std::unique_ptr<GtkApp> app) : m_app(std::move(app)) {}
  App& app() override { return *m_app; }
  int run(RunEventHandler on_run_event) override { return m_app->run(std::move(on_run_event)); }

 private:
  std::unique_ptr<GtkApp> m_app;
};

class GtkBackend : public Backend {
 public:
  explicit GtkBackend(GtkBackendOptions options) : m_options(std::move(options)) {}
  std::expected<std::unique_ptr<BuiltApp>, std::string> build(AppSpec spec) override {
    auto app = std::make_unique<GtkApp>(std::move(spec), m_options);
    if (auto ok = app->build(); !ok) return std::unexpected(ok.error());
    return std::make_unique<GtkBuiltApp>(std::move(app));
  }

 private:
  GtkBackendOptions m_options;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend(GtkBackendOptions options) {
  return std::make_unique<GtkBackend>(std::move(options));
}

GtkApp::GtkApp(AppSpec spec, GtkBackendOptions options)
    : App(std::move(spec), shared_runtime()),
      m_options(std::move(options)),
      m_main(std::this_thread::get_id()) {}

GtkApp::~GtkApp() {
  m_single.reset();
  m_trays.clear();
  m_windows.clear();
  if (m_loop != nullptr) g_main_loop_unref(m_loop);
}

std::expected<void, std::string> GtkApp::build() {
  if (m_spec.single_instance) {
    const std::string folder =
        m_options.runtime_dir.empty() ? default_runtime_dir() : m_options.runtime_dir;
    auto path = SingleInstance::socket_path(folder, m_spec.identity.identifier);
    if (!path) return std::unexpected(path.error());
    HandOver mine{m_options.args.empty() ? process_args() : m_options.args, current_dir()};
    auto handed = SingleInstance::hand_over(*path, mine);
    if (!handed) return std::unexpected(handed.error());
    if (*handed) {
      m_handed_over = true;
      return {};
    }
    auto handler = *m_spec.single_instance;
    auto listener = SingleInstance::listen(*path, [this, handler](HandOver got) {
      // The listener's own thread hands each later start to the main thread.
      post_to_main([this, handler, got = std::move(got)]() mutable {
        handler(*this, std::move(got.args), std::move(got.cwd));
      });
    });
    if (!listener) return std::unexpected(listener.error());
    m_single = std::move(*listener);
  }
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open display"));
  m_loop = g_main_loop_new(nullptr, FALSE);
  m_context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
  std::vector<std::string> schemes;
  for (const auto& [scheme, handler] : m_spec.schemes) schemes.push_back(scheme);
  schemes.emplace_back(kIpcScheme);
  // Registered before the first webview exists.
  for (const std::string& scheme : schemes) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(
        m_context, scheme.c_str(), on_scheme_request, new SchemeData{this, scheme},
        [](gpointer data) { delete static_cast<SchemeData*>(data); });
  }
  g_signal_connect(m_context, "download-started", G_CALLBACK(on_download_started), this);
  m_web_extension = attach_web_extension(*this, m_options.web_extensions_dir, m_options.runtime_dir);
  return {};
}

int GtkApp::run(RunEventHandler on_run_event) {
  if (m_handed_over) return 0;
  m_on_run_event = std::move(on_run_event);
  post_to_main([this] {
    if (!m_spec.setup) return;
    auto ok = m_spec.setup(*this);
    if (!ok) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ok.error().c_str());
      std::fflush(stderr);
      m_exiting = true;
      m_exit_code = 1;
      g_main_loop_quit(m_loop);
    }
  });
  g_main_loop_run(m_loop);
  m_loop_ended = true;
  m_windows.clear();
  return m_exit_code.value_or(0);
}

bool GtkApp::on_main_thread() const { return std::this_thread::get_id() == m_main; }

bool GtkApp::post_to_main(std::function<void()> work) {
  if (m_loop_ended) return false;
  auto* boxed = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

std::expected<WindowPtr, std::string> GtkApp::create_window(WindowOptions options) {
  if (!on_main_thread()) return std::unexpected(std::string("windows are made on the main thread"));
  if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
  if (window(options.label)) {
    return std::unexpected("a window with the label `" + options.label + "` already exists");
  }
  auto made = std::make_shared<GtkWebWindow>(*this, std::move(options));
  m_windows.push_back(made);
  if (auto ok = made->create(); !ok) {
    m_windows.pop_back();
    return std::unexpected(ok.error());
  }
  return made;
}

WindowPtr GtkApp::window(std::string_view label) const {
  for (const auto& w : m_windows) {
    if (w->label() == label && w->alive()) return w;
  }
  return nullptr;
}

std::vector<WindowPtr> GtkApp::windows() const {
  std::vector<WindowPtr> out;
  for (const auto& w : m_windows) {
    if (w->alive()) out.push_back(w);
  }
  return out;
}

std::shared_ptr<GtkWebWindow> GtkApp::find(WebKitWebView* view) const {
  for (const auto& w : m_windows) {
    if (w->alive() && w->view() == view) return w;
  }
  return nullptr;
}

std::vector<Monitor> GtkApp::monitors() const {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return out;
  const int count = gdk_display_get_n_monitors(display);
  // A desktop that designates no primary monitor (a bare X server) has its first one.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary == nullptr && count > 0) primary = gdk_display_get_monitor(display, 0);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    auto rect = [scale](const GdkRectangle& r) {
      return Rect{r.x * scale, r.y * scale, static_cast<std::uint32_t>(r.width * scale),
                  static_cast<std::uint32_t>(r.height * scale)};
    };
    out.push_back(Monitor{rect(area), rect(work), static_cast<double>(scale), monitor == primary});
  }
  return out;
}

void GtkApp::window_destroyed(const std::string& label) {
  std::erase_if(m_windows, [&](const auto& w) { return w->label() == label && !w->alive(); });
  if (m_windows.empty() && !m_exiting)
    post_to_main([this] {
      if (m_windows.empty()) exit_requested(std::nullopt);
    });
}

void GtkApp::menu_clicked(const std::string& label, const std::string& id) {
  if (m_menu_listener) m_menu_listener(*this, label, id);
}

void GtkApp::exit(int code) {
  if (on_main_thread()) {
    exit_requested(code);
  } else {
    post_to_main([this, code] { exit_requested(code); });
  }
}

void GtkApp::exit_requested(std::optional<int> code) {
  if (m_exiting) return;
  RunEvent event = ExitRequestedEvent{code};
  if (m_on_run_event) m_on_run_event(*this, event);
  if (std::get<ExitRequestedEvent>(event).prevented) return;
  m_exiting = true;
  m_exit_code = code.value_or(0);
  RunEvent last = ExitEvent{*m_exit_code};
  if (m_on_run_event) m_on_run_event(*this, last);
  g_main_loop_quit(m_loop);
}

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

void GtkApp::serve_ipc_request(WebKitURISchemeRequest* request) {
  auto headers = request_headers(request);
  auto cors = cors_headers(headers);
  const gchar* method_text = webkit_uri_scheme_request_get_http_method(request);
  const std::string method = method_text != nullptr ? method_text : "GET";
  if (method == "OPTIONS") {
    finish_request(request, 204, "text/plain", std::string(), cors);
    return;
  }
  auto refuse = [&](std::string text) {
    finish_request(request, 400, "text/plain; charset=utf-8", std::move(text), cors);
  };
  auto window = find(webkit_uri_scheme_request_get_web_view(request));
  if (!window) return refuse("IPC call refused: unknown caller");
  // Only the object injected into the window's main frame holds the token.
  const auto token = headers.find("x-ornel-ipc-token");
  if (token == headers.end() || token->second != window->token()) {
    log_fmt("chiamata IPC rifiutata nella finestra {}: mittente sconosciuto", window->label());
    return refuse("IPC call refused: unknown caller");
  }
  headers.erase(token);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (constexpr std::string_view reply = "__reply/"; path.starts_with(reply)) {
    const auto it = m_stashed.find(path.substr(reply.size()));
    if (it == m_stashed.end() || it->second.label != window->label()) {
      return refuse("IPC reply not found");
    }
    Bytes bytes = std::move(it->second.bytes);
    m_stashed.erase(it);
    finish_request(request, 200, "application/octet-stream", std::move(bytes), cors);
    return;
  }
  if (method != "POST") return refuse("IPC call refused: a call is a POST");
  Invocation call;
  call.label = window->label();
  call.url = window->url();
  call.command = decode(path);
  call.body = request_body(request, headers);
  call.headers = std::move(headers);
  g_object_ref(request);
  auto held = std::shared_ptr<WebKitURISchemeRequest>(
      request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  Responder responder(call.command, [this, held, cors](IpcResult result) {
    auto answer = [held, cors, result = std::move(result)]() mutable {
      if (!result) {
        finish_request(held.get(), 400, "text/plain; charset=utf-8", std::move(result.error()),
                       cors);
      } else if (auto* bytes = std::get_if<Bytes>(&*result)) {
        finish_request(held.get(), 200, "application/octet-stream", std::move(*bytes), cors);
      } else {
        finish_request(held.get(), 200, "application/json",
                       std::get<Json>(*result).dump(-1, ' ', false, Json::error_handler_t::replace),
                       cors);
      }
    };
    if (on_main_thread()) {
      answer();
    } else {
      post_to_main(std::move(answer));
    }
  });
  dispatch(std::move(call), std::move(responder));
}

std::string GtkApp::stash_reply(const std::string& label, Bytes bytes) {
  std::string id = random_token();
  m_stashed[id] = StashedReply{label, std::move(bytes)};
  // A reply the page never fetched (it navigated away) is dropped after a while.
  auto* held = new std::pair<GtkApp*, std::string>(this, id);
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

void GtkApp::handle_download(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto window = view != nullptr ? find(view) : nullptr;
  if (!window) return;
  auto* data = new DownloadData{this, window->label()};
  g_object_set_data_full(G_OBJECT(download), "ornel-download", data,
                         [](gpointer d) { delete static_cast<DownloadData*>(d); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(download_decide_cb), data);
  g_signal_connect(download, "failed", G_CALLBACK(download_failed_cb), data);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished_cb), data);
}

GtkWindow* GtkApp::parent_of(const std::optional<std::string>& label) const {
  if (!label) return nullptr;
  for (const auto& w : m_windows) {
    if (w->label() == *label && w->alive()) {
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(w->view()));
      return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    }
  }
  return nullptr;
}

void GtkApp::show_message(MessageDialog dialog, MessageDone done) {
  post_to_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    const GtkMessageType type = dialog.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                                : dialog.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                      : GTK_MESSAGE_INFO;
    GtkWidget* box = gtk_message_dialog_new(
        parent_of(dialog.parent),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), dialog.title.c_str());
    const bool two = dialog.buttons != MessageButtons::Ok;
    if (two) {
      const char* no = dialog.buttons == MessageButtons::YesNo ? "_No" : "_Cancel";
      gtk_dialog_add_button(GTK_DIALOG(box),
                            dialog.cancel_label ? dialog.cancel_label->c_str() : no,
                            GTK_RESPONSE_CANCEL);
    }
    const char* yes = dialog.buttons == MessageButtons::YesNo ? "_Yes" : "_OK";
    gtk_dialog_add_button(GTK_DIALOG(box), dialog.ok_label ? dialog.ok_label->c_str() : yes,
                          GTK_RESPONSE_OK);
    auto* cb = new MessageDone(std::move(done));
    g_signal_connect_data(
        box, "response", G_CALLBACK(message_response_cb), cb,
        [](gpointer user, GClosure*) { delete static_cast<MessageDone*>(user); }, GConnectFlags{});
    gtk_widget_show(box);
  });
}

void GtkApp::file_dialog(GtkFileChooserAction action, FileDialog dialog,
                         std::function<void(std::vector<std::filesystem::path>)> done) {
  post_to_main([this, action, dialog = std::move(dialog), done = std::move(done)]() mutable {
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        dialog.title.c_str(), parent_of(dialog.parent), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    for (const FileFilter& f : dialog.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) {
        std::string pattern = "*.";
        for (char c : ext) {
          const auto u = static_cast<unsigned char>(c);
          if (std::isalpha(u) != 0) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(u));
            pattern += static_cast<char>(std::toupper(u));
            pattern += ']';
          } else {
            pattern += c;
          }
        }
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
      gtk_file_chooser_set_select_multiple(chooser, dialog.multiple ? TRUE : FALSE);
    }
    // A save never replaces an existing file without the user's yes.
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    }
    if (dialog.default_path) {
      const auto& p = *dialog.default_path;
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        if (p.has_parent_path() && p.is_absolute()) {
          gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        }
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      } else {
        gtk_file_chooser_set_current_folder(chooser, p.c_str());
      }
    }
    auto* cb = new PathsCallback(std::move(done));
    g_object_set_data_full(G_OBJECT(native), "ornel-done", cb,
                           [](gpointer user) { delete static_cast<PathsCallback*>(user); });
    g_signal_connect(native, "response", G_CALLBACK(file_response_cb), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
}

void GtkApp::pick_files(FileDialog dialog, PathsDone done) {
  file_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, std::move(dialog),
              [done = std::move(done)](std::vector<std::filesystem::path> paths) {
                if (paths.empty()) return done(std::nullopt);
                done(std::move(paths));
              });
}

void GtkApp::pick_save_path(FileDialog dialog, PathDone done) {
  file_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, std::move(dialog),
              [done = std::move(done)](std::vector<std::filesystem::path> paths) {
                if (paths.empty()) return done(std::nullopt);
                done(paths.front());
              });
}

void GtkApp::pick_folder(FileDialog dialog, PathDone done) {
  file_dialog(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::move(dialog),
              [done = std::move(done)](std::vector<std::filesystem::path> paths) {
                if (paths.empty()) return done(std::nullopt);
                done(paths.front());
              });
}

std::expected<TrayPtr, std::string> GtkApp::create_tray(TrayOptions options) {
  if (tray_by_id(options.id)) return std::unexpected("tray " + options.id + " exists");
  auto tray = std::make_shared<GtkTray>(*this, std::move(options));
  m_trays.push_back(tray);
  return tray;
}

TrayPtr GtkApp::tray_by_id(std::string_view id) const {
  for (const auto& t : m_trays) {
    if (t->id() == id) return t;
  }
  return nullptr;
}

void GtkApp::remove_tray(std::string_view id) {
  std::erase_if(m_trays, [&](const auto& t) { return t->id() == id; });
}

std::expected<void, std::string> GtkApp::open_with_default(std::string_view target) {
  std::string uri;
  const std::string text(target);
  gchar* scheme = g_uri_parse_scheme(text.c_str());
  if (scheme != nullptr) {
    uri = text;
    g_free(scheme);
  } else {
    Error error;
    gchar* made = g_filename_to_uri(std::filesystem::absolute(text).c_str(), nullptr, error.out());
    if (made == nullptr)
      return std::unexpected("impossibile aprire " + text + ": " + error_text(error.get()));
    uri = made;
    g_free(made);
  }
  Error error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return std::unexpected("impossibile aprire " + text + ": " + error_text(error.get()));
  }
  return {};
}

std::expected<void, std::string> GtkApp::reveal_in_folder(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return std::unexpected("impossibile aprire " + path.string());
  Error error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool shown = false;
  if (bus != nullptr) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, error.out());
    if (result != nullptr) {
      shown = true;
      g_variant_unref(result);
    }
    g_object_unref(bus);
  }
  g_free(uri);
  if (shown) return {};
  return open_with_default(path.parent_path().string());
}

void GtkApp::clear_website_data(ClearDone done) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(m_context);
  if (manager == nullptr) {
    done(std::unexpected(std::string("website data manager not available")));
    return;
  }
  auto* slot = new ClearDone(std::move(done));
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer user) {
        std::unique_ptr<ClearDone> callback(static_cast<ClearDone*>(user));
        Error error;
        const gboolean ok = webkit_website_data_manager_clear_finish(
            WEBKIT_WEBSITE_DATA_MANAGER(source), result, error.out());
        if (ok) {
          (*callback)({});
        } else {
          (*callback)(std::unexpected(error_text(error.get())));
        }
      },
      slot);
}

}  // namespace ornel::host::gtk
