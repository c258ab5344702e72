// The GTK application: the main loop and posting to it, run events and exit, windows and
// monitors, the registration of the URI schemes and of downloads, the website data and the
// single-instance hand-over.
#include "host/gtk/gtk_app.h"

#include <cstdio>
#include <fstream>
#include <map>

#include "host/gtk/gdk_geometry.h"
#include "host/gtk/single_instance.h"

namespace ornel::host::gtk {
namespace {

using platform::glib::Error;
using platform::glib::error_text;
using platform::glib::String;

// A web context keeps a scheme's handler for the life of the process, and the default
// context outlives any one application: the handler looks up the application that serves
// the scheme now, and a request that arrives when none does is refused.
std::map<std::string, GtkApp*>& scheme_routes() {
  // Allocated once and never freed, so the map stays valid for handlers that run during process
  // teardown, whatever order static objects are destroyed in.
  static auto* routes = new std::map<std::string, GtkApp*>();
  return *routes;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // The user data is the address of the map's own key string, passed in build; map nodes never
  // move and no entry is ever erased, so the pointer stays valid.
  const std::string& scheme = *static_cast<const std::string*>(data);
  const auto route = scheme_routes().find(scheme);
  // A null entry means the application that registered the scheme was destroyed; its destructor
  // nulls its routes rather than erasing them.
  if (route == scheme_routes().end() || route->second == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "no application serves this scheme");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The internal scheme carries raw-byte calls; every other scheme goes to the handlers from the
  // spec.
  if (scheme == kIpcScheme) {
    route->second->serve_ipc_request(request);
  } else {
    route->second->serve_scheme(request, scheme);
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

std::string current_dir() { return String(g_get_current_dir()).str(); }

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
  // On a failed build the application is dropped here and only its error text is returned.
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
  // Routes are nulled rather than erased, because the context keeps each scheme's handler and its
  // key pointer for the rest of the process.
  for (auto& [scheme, app] : scheme_routes()) {
    if (app == this) app = nullptr;
  }
  // The download signal was connected with this object as data; disconnecting it keeps the shared
  // default context from calling into a destroyed application.
  if (m_context != nullptr) g_signal_handlers_disconnect_by_data(m_context, this);
  m_single.reset();
  m_trays.clear();
  m_windows.clear();
}

std::expected<void, std::string> GtkApp::build() {
  // With single instance on, a start first offers its arguments and folder to a running instance;
  // only when none takes them does it listen on the socket itself and go on to open the display.
  if (m_spec.single_instance) {
    const std::string folder =
        m_options.runtime_dir.empty() ? default_runtime_dir() : m_options.runtime_dir;
    auto path = SingleInstance::socket_path(folder, m_spec.identity.identifier);
    if (!path) return std::unexpected(path.error());
    HandOver mine{m_options.args.empty() ? process_args() : m_options.args, current_dir()};
    auto handed = SingleInstance::hand_over(*path, mine);
    if (!handed) return std::unexpected(handed.error());
    // True means a running instance accepted the hand-over: build succeeds without GTK or
    // webviews, and run returns 0 at once.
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
  // GTK is given no command line to parse; a failure is reported as no display.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open display"));
  m_loop = MainLoop(g_main_loop_new(nullptr, FALSE));
  m_context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
  std::vector<std::string> schemes;
  for (const auto& [scheme, handler] : m_spec.schemes) schemes.push_back(scheme);
  schemes.emplace_back(kIpcScheme);
  // Registered before the first webview exists.
  for (const std::string& scheme : schemes) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // try_emplace keeps an entry made by an earlier application and the next line points it at
    // this one, so the newest application serves the scheme; the context gets the handler only the
    // first time a scheme is seen.
    auto [route, added] = scheme_routes().try_emplace(scheme, this);
    route->second = this;
    if (added) {
      webkit_web_context_register_uri_scheme(m_context, scheme.c_str(), on_scheme_request,
                                             const_cast<std::string*>(&route->first), nullptr);
    }
  }
  g_signal_connect(m_context, "download-started", G_CALLBACK(on_download_started), this);
  m_web_extension = attach_web_extension(*this, m_options.web_extensions_dir, m_options.runtime_dir);
  return {};
}

int GtkApp::run(RunEventHandler on_run_event) {
  // The arguments already went to the running instance, so this process ends with 0 without
  // running the loop.
  if (m_handed_over) return 0;
  m_on_run_event = std::move(on_run_event);
  // Setup is posted so it runs on the main thread once the loop is running; a failed setup quits
  // with code 1 without sending exit events to the run handler.
  post_to_main([this] {
    if (!m_spec.setup) return;
    auto ok = m_spec.setup(*this);
    if (!ok) {
      std::fprintf(stderr, "Failed to setup app: %s\n", ok.error().c_str());
      std::fflush(stderr);
      m_exiting = true;
      m_exit_code = 1;
      g_main_loop_quit(m_loop.get());
    }
  });
  g_main_loop_run(m_loop.get());
  // From here post_to_main refuses new work; the windows are released while the application still
  // exists.
  m_loop_ended = true;
  m_windows.clear();
  return m_exit_code.value_or(0);
}

bool GtkApp::on_main_thread() const { return std::this_thread::get_id() == m_main; }

bool GtkApp::post_to_main(std::function<void()> work) {
  // Once the loop has ended the work is refused, and false tells the caller it will not run.
  if (m_loop_ended) return false;
  // The callable is boxed on the heap: the idle source runs it once (G_SOURCE_REMOVE), then its
  // destroy notify deletes the box; g_idle_add_full may be called from any thread.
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
  // Only a live window blocks a label, because window() skips windows that are dead but not yet
  // erased.
  if (window(options.label)) {
    return std::unexpected("a window with the label `" + options.label + "` already exists");
  }
  auto made = std::make_shared<GtkWebWindow>(*this, std::move(options));
  // Listed before create() runs; if creation fails the entry just pushed is taken off again, so a
  // failed window is never listed.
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
  GdkMonitor* primary = primary_monitor(display);
  for (int i = 0; i < count; ++i) {
    out.push_back(monitor_of(gdk_display_get_monitor(display, i), primary));
  }
  return out;
}

void GtkApp::window_destroyed(const std::string& label) {
  // Only the dead entry with that label is erased, so a live window that already reuses the label
  // stays.
  std::erase_if(m_windows, [&](const auto& w) { return w->label() == label && !w->alive(); });
  if (m_windows.empty() && !m_exiting)
    post_to_main([this] {
      // The exit is posted and the count checked again, so a window created before the idle work
      // runs, for example by a handler reacting to the close, cancels it; this exit carries no
      // code.
      if (m_windows.empty()) exit_requested(std::nullopt);
    });
}

void GtkApp::menu_clicked(const std::string& label, const std::string& id) {
  if (m_menu_listener) m_menu_listener(*this, label, id);
}

void GtkApp::exit(int code) {
  (void)run_on_main([this, code] { exit_requested(code); });
}

void GtkApp::exit_requested(std::optional<int> code) {
  // Once exiting, later requests, including the one from the last window closing, are ignored.
  if (m_exiting) return;
  RunEvent event = ExitRequestedEvent{code};
  if (m_on_run_event) m_on_run_event(*this, event);
  // The handler gets the event by reference and can set prevented, which leaves the application
  // running unchanged.
  if (std::get<ExitRequestedEvent>(event).prevented) return;
  m_exiting = true;
  // No code, as after the last window closes, becomes 0; run returns this value once the quit
  // below ends the loop.
  m_exit_code = code.value_or(0);
  RunEvent last = ExitEvent{*m_exit_code};
  if (m_on_run_event) m_on_run_event(*this, last);
  g_main_loop_quit(m_loop.get());
}

void GtkApp::clear_website_data(ClearDone done) {
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(m_context);
  if (manager == nullptr) {
    done(std::unexpected(std::string("website data manager not available")));
    return;
  }
  // The callback is boxed for the C callback, which takes it back into a unique_ptr so it is freed
  // after its single call.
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
