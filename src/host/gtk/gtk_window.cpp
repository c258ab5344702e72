// A top-level GTK window holding an optional menu bar and one WebKit webview: building,
// queries, operations, events and the script-message half of the IPC transport.
#include <cmath>
#include <source_location>

#include "core/json.h"
#include "core/log.h"
#include "host/gtk/gdk_geometry.h"
#include "host/gtk/gtk_app.h"

namespace ornel::host::gtk {
namespace {

using platform::glib::Ref;
using platform::glib::String;

// Name of the script message handler. It must match the signal detail connected in create.
constexpr const char* kMessageHandler = "ornelIpc";

// The error for any operation after the native window has been destroyed.
std::expected<void, std::string> gone() { return std::unexpected(std::string(kWindowGone)); }

// Reply shapes for the page are {"ok":true,"value":...} and {"ok":false,"error":...}. The replace
// handler swaps invalid UTF-8 for a replacement character instead of throwing.
std::string envelope_ok(const Json& value) {
  Json out = {{"ok", true}, {"value", value}};
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string envelope_error(std::string_view error) {
  Json out = {{"ok", false}, {"error", error}};
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Replies to one script message on the main thread.
struct ScriptReply {
  // References to the WebKit reply and the JS context are held so that a reply can be sent after
  // the signal handler has returned, when the command finishes.
  Ref<WebKitScriptMessageReply, &webkit_script_message_reply_unref> reply;
  Ref<JSCContext> context;
  ScriptReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(platform::glib::add_ref(c)) {}

  // Returns the text as a JS string in the message's context, and the page receives it as the
  // result of its posted message.
  void send_text(const std::string& text) {
    const Ref<JSCValue> value(jsc_value_new_string(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

// These trampolines turn GObject signals into calls on the GtkWebWindow passed as user data.
void on_load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  static_cast<GtkWebWindow*>(self)->on_load_changed(event);
}
gboolean on_delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
  return static_cast<GtkWebWindow*>(self)->on_delete();
}
void on_destroy_cb(GtkWidget*, gpointer self) { static_cast<GtkWebWindow*>(self)->on_destroyed(); }
gboolean on_configure_cb(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->on_configure();
  // FALSE lets GTK's own handling of the event go on.
  return FALSE;
}
gboolean on_focus_in_cb(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->on_focus(true);
  return FALSE;
}
gboolean on_focus_out_cb(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkWebWindow*>(self)->on_focus(false);
  return FALSE;
}
void on_script_message_cb(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<GtkWebWindow*>(self)->on_script_message(value, reply);
}
gboolean on_script_message_reply_cb(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) {
  on_script_message_cb(manager, value, reply, self);
  // TRUE tells WebKit the message is taken and that a reply will come through the held reply
  // object.
  return TRUE;
}
gboolean on_permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
  return static_cast<GtkWebWindow*>(self)->on_permission(request);
}
// Dropped URIs are turned into local paths, and URIs that are not file URIs are skipped. A drop
// with no local path emits nothing.
void on_drag_received_cb(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint,
                         guint, gpointer self) {
  std::vector<std::string> paths;
  const Ref<gchar*, &g_strfreev> uris(gtk_selection_data_get_uris(data));
  if (uris) {
    for (gchar** u = uris.get(); *u != nullptr; ++u) {
      const String path(g_filename_from_uri(*u, nullptr, nullptr));
      if (path) paths.emplace_back(path.get());
    }
  }
  if (!paths.empty()) static_cast<GtkWebWindow*>(self)->on_drop(DropStage::Dropped, paths, x, y);
}
gboolean on_drag_motion_cb(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  static_cast<GtkWebWindow*>(self)->on_drop(DropStage::Over, {}, x, y);
  // FALSE leaves the motion to WebKit's own drag handling.
  return FALSE;
}
// Keys go to the focused widget (the webview) first, then to the menu bar's accelerators and
// mnemonics, then to the window's own key bindings, the order browsers use. GTK's own order
// puts accelerators first, so Ctrl+C or Ctrl+Z typed into a text field of the page would run
// the menu item instead of reaching the field. WebKit takes every key and emits again the
// ones the page leaves unhandled; that second pass reaches the accelerators, so a shortcut
// the page takes (and prevents) and the menu both know runs once.
gboolean on_key_press_cb(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event) == TRUE) return TRUE;
  if (gtk_window_activate_key(window, event) == TRUE) return TRUE;
  (void)gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;  // GtkWindow's own handler would run the same steps again
}
void on_drag_leave_cb(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  // A leave carries no position, so 0,0 is reported.
  static_cast<GtkWebWindow*>(self)->on_drop(DropStage::Left, {}, 0, 0);
}

}  // namespace

// Each window gets its own random token, which the injected IPC script presents on every call.
// Handlers and menu are copied here, but the menu bar is built only in create.
GtkWebWindow::GtkWebWindow(GtkApp& app, WindowOptions options)
    : m_app(&app), m_options(std::move(options)), m_token(random_token()) {
  m_handlers = m_options.handlers;
  m_menu = m_options.menu;
}

GtkWebWindow::~GtkWebWindow() {
  if (m_window != nullptr) {
    // Handlers tied to this object are disconnected first. Otherwise destroying the widget would
    // run on_destroyed, which calls shared_from_this, on an object already being destroyed.
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_view != nullptr) {
      g_signal_handlers_disconnect_by_data(m_view, this);
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view), this);
    }
    gtk_widget_destroy(m_window);
  }
}

std::expected<void, std::string> GtkWebWindow::create() {
  GtkWidget* owner = nullptr;
  if (m_options.owner) {
    // An owner must be an existing window of this app that has a native widget, or creation fails.
    const auto found = std::dynamic_pointer_cast<GtkWebWindow>(m_app->window(*m_options.owner));
    owner = found ? found->native() : nullptr;
    if (owner == nullptr) {
      return std::unexpected("the owner window `" + *m_options.owner + "` has no native window");
    }
  }
  const Ref<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The handler is registered in the default script world (nullptr) and can reply to messages.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content.get(), kMessageHandler, nullptr)) {
    return std::unexpected(std::string("the IPC channel could not be registered"));
  }
  g_signal_connect(content.get(), "script-message-with-reply-received::ornelIpc",
                   G_CALLBACK(on_script_message_reply_cb), this);
  auto add_script = [&content](const std::string& source) {
    // Scripts go into the top frame only, at document start, before the page's own scripts.
    const Ref<WebKitUserScript, &webkit_user_script_unref> script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  };
  // The IPC script with the token is added ahead of the caller's init scripts.
  add_script(ipc_script(m_token));
  for (const std::string& source : m_options.init_scripts) add_script(source);

  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_app->context(),
                                        "user-content-manager", content.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  // Developer tools and script access to the clipboard are disabled for every window.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  if (m_options.user_agent) webkit_settings_set_user_agent(settings, m_options.user_agent->c_str());

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (owner != nullptr) gtk_window_set_transient_for(GTK_WINDOW(m_window), GTK_WINDOW(owner));
  gtk_window_set_title(GTK_WINDOW(m_window), m_options.title.c_str());
  gtk_window_set_resizable(GTK_WINDOW(m_window), m_options.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(GTK_WINDOW(m_window), m_options.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(m_window), m_options.always_on_top ? TRUE : FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), m_options.focused ? TRUE : FALSE);
  // This group holds the menu accelerators, and set_menu replaces it whenever a bar is built.
  m_accel = Ref<GtkAccelGroup>(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(m_window), m_accel.get());
  m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(m_window), m_box);
  // The view is packed at the end, so a menu bar packed at the start sits above it.
  gtk_box_pack_end(GTK_BOX(m_box), GTK_WIDGET(m_view), TRUE, TRUE, 0);
  if (m_menu) {
    // The model is taken out and passed to set_menu, which builds the bar and stores the model
    // again.
    auto menu = std::move(*m_menu);
    m_menu.reset();
    (void)set_menu(std::move(menu));
  }
  if (m_options.inner_size) {
    // Sizes are rounded to whole pixels, so 799.6 becomes 800.
    const auto w = static_cast<gint>(std::lround(m_options.inner_size->width));
    const auto h = static_cast<gint>(std::lround(m_options.inner_size->height));
    gtk_window_set_default_size(GTK_WINDOW(m_window), w, h);
    // A window that cannot be resized takes its size request, not its default size (GTK
    // would make it at least 200 pixels high).
    if (!m_options.resizable) gtk_widget_set_size_request(m_window, w, h);
  }
  if (m_options.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<gint>(std::lround(m_options.min_inner_size->width));
    hints.min_height = static_cast<gint>(std::lround(m_options.min_inner_size->height));
    // Only a minimum size is hinted.
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (m_options.centered) gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
  if (m_options.position) {
    // The position is in physical pixels, but GTK moves in logical ones, so at scale 2 an x of 300
    // moves the window to 150.
    const double scale = gtk_widget_get_scale_factor(m_window);
    gtk_window_move(GTK_WINDOW(m_window), saturate_i32(m_options.position->x / scale),
                    saturate_i32(m_options.position->y / scale));
  }

  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed_cb), this);
  g_signal_connect(m_view, "permission-request", G_CALLBACK(on_permission_cb), this);
  g_signal_connect(m_view, "drag-data-received", G_CALLBACK(on_drag_received_cb), this);
  g_signal_connect(m_view, "drag-motion", G_CALLBACK(on_drag_motion_cb), this);
  g_signal_connect(m_view, "drag-leave", G_CALLBACK(on_drag_leave_cb), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_cb), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy_cb), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure_cb), this);
  g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in_cb), this);
  g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out_cb), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press_cb), this);

  // The box's children are shown now so that a later show of the window displays them. The window
  // itself is shown only when visible is set.
  gtk_widget_show_all(m_box);
  if (m_options.visible) gtk_widget_show(m_window);
  // Kept so that the first load-started event has an address even before WebKit reports one.
  m_requested_url = m_options.url;
  webkit_web_view_load_uri(m_view, m_options.url.c_str());
  return {};
}

// GTK may only be touched on the main thread. A call from elsewhere is logged with the calling
// function and refused.
bool GtkWebWindow::main_thread_check(std::source_location where) const {
  if (m_app->on_main_thread()) return true;
  log_fmt("finestra {}: {} chiamata fuori dal thread principale", m_options.label,
          where.function_name());
  return false;
}

// Checks the thread first, then whether the native window still exists. Operations return these
// errors unchanged.
std::expected<void, std::string> GtkWebWindow::alive_check(std::source_location where) const {
  if (!main_thread_check(where)) return std::unexpected(std::string(kNotMainThread));
  if (m_window == nullptr) return gone();
  return {};
}

bool GtkWebWindow::alive() const { return main_thread_check() && m_window != nullptr; }

std::optional<MenuBarModel> GtkWebWindow::menu() const {
  if (!main_thread_check()) return std::nullopt;
  return m_menu;
}

void GtkWebWindow::emit(WindowEvent& event) {
  // self keeps the window alive if a handler drops the last reference. The handler list is copied,
  // so handlers added during the loop do not disturb it.
  auto self = shared_from_this();
  auto handlers = m_handlers;
  // The event is passed by reference so handlers can set fields such as prevent or decision, which
  // callers read after emit returns.
  for (auto& handler : handlers) handler(*this, event);
}

void GtkWebWindow::add_event_handler(WindowEventHandler handler) {
  if (!main_thread_check()) return;
  m_handlers.push_back(std::move(handler));
}

std::string GtkWebWindow::url() const {
  if (!main_thread_check() || m_view == nullptr) return {};
  const gchar* uri = webkit_web_view_get_uri(m_view);
  return uri != nullptr ? uri : "";
}

std::expected<void, std::string> GtkWebWindow::navigate(std::string_view url) {
  if (auto ok = alive_check(); !ok) return ok;
  m_requested_url = std::string(url);
  webkit_web_view_load_uri(m_view, m_requested_url.c_str());
  return {};
}

std::expected<void, std::string> GtkWebWindow::reload() {
  if (auto ok = alive_check(); !ok) return ok;
  webkit_web_view_reload(m_view);
  return {};
}

// Fire and forget: with no completion callback, the script's result and any error are never seen
// here.
bool GtkWebWindow::eval_now(const std::string& script) {
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

std::expected<void, std::string> GtkWebWindow::eval_script(std::string_view script) {
  if (auto ok = alive_check(); !ok) return ok;
  // Before the current load finishes, scripts wait in a queue, which on_load_changed flushes in
  // arrival order.
  if (!m_page_ready) {
    m_queued_scripts.emplace_back(script);
    return {};
  }
  eval_now(std::string(script));
  return {};
}

std::expected<void, std::string> GtkWebWindow::editing_command(std::string_view command) {
  if (auto ok = alive_check(); !ok) return ok;
  // The command name goes to WebKit as given, for example SelectAll from the menu bar.
  webkit_web_view_execute_editing_command(m_view, std::string(command).c_str());
  return {};
}

std::string GtkWebWindow::title() const {
  if (!main_thread_check() || m_window == nullptr) return {};
  const gchar* t = gtk_window_get_title(GTK_WINDOW(m_window));
  return t != nullptr ? t : "";
}

std::expected<void, std::string> GtkWebWindow::set_title(std::string_view title) {
  if (auto ok = alive_check(); !ok) return ok;
  gtk_window_set_title(GTK_WINDOW(m_window), std::string(title).c_str());
  return {};
}

std::expected<double, std::string> GtkWebWindow::scale_factor() const {
  if (auto ok = alive_check(); !ok) return std::unexpected(ok.error());
  // GTK's scale is a whole number, returned here as a double.
  return static_cast<double>(gtk_widget_get_scale_factor(m_window));
}

std::expected<PhysicalPosition, std::string> GtkWebWindow::outer_position() const {
  if (auto ok = alive_check(); !ok) return std::unexpected(ok.error());
  const double scale = gtk_widget_get_scale_factor(m_window);
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  // Frame extents include the decorations. Before the window is realized there is no GdkWindow, so
  // GTK's own position is used.
  if (gdk != nullptr) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    // Logical pixels are multiplied by the scale, so 100 at scale 2 gives 200.
    return PhysicalPosition{saturate_i32(frame.x * scale), saturate_i32(frame.y * scale)};
  }
  gint x = 0;
  gint y = 0;
  gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
  return PhysicalPosition{saturate_i32(x * scale), saturate_i32(y * scale)};
}

std::expected<PhysicalSize, std::string> GtkWebWindow::outer_size() const {
  if (auto ok = alive_check(); !ok) return std::unexpected(ok.error());
  const double scale = gtk_widget_get_scale_factor(m_window);
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  if (gdk != nullptr) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalSize{saturate_u32(frame.width * scale), saturate_u32(frame.height * scale)};
  }
  // An unrealized window has no frame, so its inner size is reported instead.
  return inner_size();
}

std::expected<PhysicalSize, std::string> GtkWebWindow::inner_size() const {
  if (auto ok = alive_check(); !ok) return std::unexpected(ok.error());
  const double scale = gtk_widget_get_scale_factor(m_window);
  gint w = 0;
  gint h = 0;
  // gtk_window_get_size gives the client area in logical pixels, so 800x600 at scale 2 is reported
  // as 1600x1200.
  gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
  return PhysicalSize{saturate_u32(w * scale), saturate_u32(h * scale)};
}

std::expected<void, std::string> GtkWebWindow::set_outer_position(PhysicalPosition position) {
  if (auto ok = alive_check(); !ok) return ok;
  const double scale = gtk_widget_get_scale_factor(m_window);
  gtk_window_move(GTK_WINDOW(m_window), saturate_i32(position.x / scale),
                  saturate_i32(position.y / scale));
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_inner_size(PhysicalSize size) {
  if (auto ok = alive_check(); !ok) return ok;
  const double scale = gtk_widget_get_scale_factor(m_window);
  // Physical sizes are divided by the scale and never go below 1 pixel.
  const gint w = std::max<gint>(1, saturate_i32(size.width / scale));
  const gint h = std::max<gint>(1, saturate_i32(size.height / scale));
  // A fixed-size window is held at its size request, as set in create, so that request is updated
  // too.
  if (!m_options.resizable) gtk_widget_set_size_request(m_window, w, h);
  gtk_window_resize(GTK_WINDOW(m_window), w, h);
  return {};
}

std::optional<Monitor> GtkWebWindow::current_monitor() const {
  if (!main_thread_check() || m_window == nullptr) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  // An unrealized window has no monitor.
  if (gdk == nullptr) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(gdk);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk);
  if (monitor == nullptr) return std::nullopt;
  return monitor_of(monitor, primary_monitor(display));
}

bool GtkWebWindow::is_visible() const {
  return main_thread_check() && m_window != nullptr && gtk_widget_get_visible(m_window);
}
bool GtkWebWindow::is_maximized() const {
  return main_thread_check() && m_window != nullptr &&
         gtk_window_is_maximized(GTK_WINDOW(m_window));
}
bool GtkWebWindow::is_minimized() const {
  if (!main_thread_check() || m_window == nullptr) return false;
  GdkWindow* gdk = gtk_widget_get_window(m_window);
  // Minimized means the iconified bit of the GDK window state is set, and an unrealized window
  // reports false.
  return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
bool GtkWebWindow::is_focused() const {
  return main_thread_check() && m_window != nullptr && gtk_window_is_active(GTK_WINDOW(m_window));
}
bool GtkWebWindow::is_enabled() const {
  // Reflects the last set_enabled call, not the sensitivity of any widget.
  return main_thread_check() && m_window != nullptr && m_enabled;
}

// Each generated operation checks the thread and the window, then runs one GTK call.
#define ORNEL_WINDOW_OP(name, stmt)                       \
  std::expected<void, std::string> GtkWebWindow::name() { \
    if (auto ok = alive_check(); !ok) return ok;          \
    stmt;                                                 \
    return {};                                            \
  }
ORNEL_WINDOW_OP(show, gtk_widget_show(m_window))
ORNEL_WINDOW_OP(hide, gtk_widget_hide(m_window))
ORNEL_WINDOW_OP(focus, gtk_window_present(GTK_WINDOW(m_window)))
ORNEL_WINDOW_OP(maximize, gtk_window_maximize(GTK_WINDOW(m_window)))
ORNEL_WINDOW_OP(unmaximize, gtk_window_unmaximize(GTK_WINDOW(m_window)))
ORNEL_WINDOW_OP(minimize, gtk_window_iconify(GTK_WINDOW(m_window)))
ORNEL_WINDOW_OP(unminimize, gtk_window_deiconify(GTK_WINDOW(m_window)))
ORNEL_WINDOW_OP(request_attention, gtk_window_set_urgency_hint(GTK_WINDOW(m_window), TRUE))
ORNEL_WINDOW_OP(destroy, gtk_widget_destroy(m_window))
#undef ORNEL_WINDOW_OP

std::expected<void, std::string> GtkWebWindow::request_close() {
  if (auto ok = alive_check(); !ok) return ok;
  // A realized window is closed through GTK, which sends delete-event to on_delete.
  if (gtk_widget_get_realized(m_window)) {
    gtk_window_close(GTK_WINDOW(m_window));
    return {};
  }
  // A window never shown gets no delete event from GTK: ask the handlers ourselves.
  if (on_delete() == FALSE && m_window != nullptr) gtk_widget_destroy(m_window);
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_enabled(bool enabled) {
  if (auto ok = alive_check(); !ok) return ok;
  m_enabled = enabled;
  // Only the box, which holds the menu bar and the view, becomes insensitive.
  gtk_widget_set_sensitive(m_box, enabled ? TRUE : FALSE);
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_menu(std::optional<MenuBarModel> menu) {
  if (auto ok = alive_check(); !ok) return ok;
  // The old bar and its item map are removed first, so passing nullopt leaves the window without a
  // bar.
  if (m_menubar != nullptr) {
    gtk_widget_destroy(m_menubar);
    m_menubar = nullptr;
    m_menu_items.clear();
  }
  m_menu = std::move(menu);
  if (!m_menu) return {};
  // A fresh accelerator group, so keys of the old bar do not stay bound.
  gtk_window_remove_accel_group(GTK_WINDOW(m_window), m_accel.get());
  m_accel = Ref<GtkAccelGroup>(gtk_accel_group_new());
  gtk_window_add_accel_group(GTK_WINDOW(m_window), m_accel.get());
  // The select-all action holds only a weak pointer, so the bar does not keep the window alive.
  // Clicks reach the app by window label.
  std::weak_ptr<GtkWebWindow> weak = weak_from_this();
  const std::string label = m_options.label;
  GtkApp* app = m_app;
  MenuBuild built = build_menu_bar(
      *m_menu, m_accel.get(), [app, label](const std::string& id) { app->menu_clicked(label, id); },
      [weak] {
        if (auto self = weak.lock()) (void)self->editing_command("SelectAll");
      });
  m_menubar = built.widget;
  m_menu_items = std::move(built.items);
  // The bar is packed at the start of the box, above the view. It is shown explicitly because the
  // box was already shown.
  gtk_box_pack_start(GTK_BOX(m_box), m_menubar, FALSE, FALSE, 0);
  gtk_widget_show_all(m_menubar);
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_menu_item_enabled(std::string_view id,
                                                                     bool enabled) {
  if (auto ok = alive_check(); !ok) return ok;
  // Only items with a non-empty id can be found here, which excludes separators and submenus.
  const auto it = m_menu_items.find(std::string(id));
  if (it == m_menu_items.end())
    return std::unexpected("menu item " + std::string(id) + " not found");
  gtk_widget_set_sensitive(it->second, enabled ? TRUE : FALSE);
  // The stored model is updated too, so menu() reports the current state. m_menu_items is
  // non-empty only while m_menu holds a model.
  if (MenuEntry* entry = find_menu_entry(m_menu->menus, id)) entry->enabled = enabled;
  return {};
}

std::expected<void, std::string> GtkWebWindow::set_menu_item_checked(std::string_view id,
                                                                     bool checked) {
  if (auto ok = alive_check(); !ok) return ok;
  const auto it = m_menu_items.find(std::string(id));
  // The id of an item that is not a check item also counts as not found.
  if (it == m_menu_items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) {
    return std::unexpected("menu item " + std::string(id) + " not found");
  }
  // Changes the mark without reporting a click.
  set_item_checked(it->second, checked);
  if (MenuEntry* entry = find_menu_entry(m_menu->menus, id)) entry->checked = checked;
  return {};
}

void GtkWebWindow::on_load_changed(WebKitLoadEvent event) {
  // Only the started and finished events are handled, and other load events are ignored.
  if (event == WEBKIT_LOAD_STARTED) {
    // Scripts sent during this load wait for it to finish.
    m_page_ready = false;
    // A window's first load can start before WebKit reports its address.
    std::string address = url();
    if (address.empty()) address = m_requested_url;
    WindowEvent e = PageLoadEvent{PageLoadStage::Started, std::move(address)};
    emit(e);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    m_page_ready = true;
    // The queue is emptied before the scripts run, so the next load starts with an empty queue.
    auto queued = std::exchange(m_queued_scripts, {});
    for (const std::string& script : queued) eval_now(script);
    WindowEvent e = PageLoadEvent{PageLoadStage::Finished, url()};
    emit(e);
  }
}

gboolean GtkWebWindow::on_delete() {
  WindowEvent event = CloseRequestedEvent{};
  emit(event);
  // TRUE keeps the window open when a handler set prevent, and FALSE lets GTK destroy it.
  return std::get<CloseRequestedEvent>(event).prevent ? TRUE : FALSE;
}

void GtkWebWindow::on_destroyed() {
  // Keeps this alive through the cleanup, since window_destroyed may release the app's reference.
  auto self = shared_from_this();
  WindowEvent event = DestroyedEvent{};
  emit(event);
  // With these pointers cleared, every later operation returns the gone error.
  m_window = nullptr;
  m_view = nullptr;
  m_menubar = nullptr;
  m_menu_items.clear();
  m_queued_scripts.clear();
  m_app->window_destroyed(m_options.label);
}

void GtkWebWindow::on_configure() {
  auto position = outer_position();
  auto size = inner_size();
  // configure-event fires often, so events go out only when the position or size actually changed.
  if (position && m_last_position != *position) {
    m_last_position = *position;
    WindowEvent e = MovedEvent{*position};
    emit(e);
  }
  if (size && m_last_size != *size) {
    m_last_size = *size;
    WindowEvent e = ResizedEvent{*size};
    emit(e);
  }
}

void GtkWebWindow::on_focus(bool focused) {
  // A repeated focus signal with no change emits nothing.
  if (focused == m_focused) return;
  m_focused = focused;
  WindowEvent e = FocusEvent{focused};
  emit(e);
}

void GtkWebWindow::on_drop(DropStage stage, std::vector<std::string> paths, int x, int y) {
  // Drop coordinates are logical, and a scale of 1 is used once the window is gone.
  const double scale = m_window != nullptr ? gtk_widget_get_scale_factor(m_window) : 1;
  WindowEvent e = FileDropEvent{stage, std::move(paths),
                                PhysicalPosition{saturate_i32(x * scale), saturate_i32(y * scale)}};
  emit(e);
}

gboolean GtkWebWindow::on_permission(WebKitPermissionRequest* request) {
  PermissionKind kind = PermissionKind::Other;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::ClipboardRead;
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::Notifications;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::Geolocation;
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::Media;
  }
  // Handlers see the kind and the page address and may set decision. Default leaves the request to
  // WebKit, and returning FALSE hands it to WebKit's default handling.
  WindowEvent event = PermissionRequestEvent{kind, url(), PermissionDecision::Default};
  emit(event);
  switch (std::get<PermissionRequestEvent>(event).decision) {
    case PermissionDecision::Allow:
      webkit_permission_request_allow(request);
      return TRUE;
    case PermissionDecision::Deny:
      webkit_permission_request_deny(request);
      return TRUE;
    case PermissionDecision::Default:
      break;
  }
  return FALSE;
}

void GtkWebWindow::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The reply holder is created first so that every path below can answer the page.
  auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  if (m_view == nullptr || !jsc_value_is_string(value)) {
    answer->send_text(envelope_error("IPC call refused: malformed message"));
    return;
  }
  const String raw(jsc_value_to_string(value));
  Json message;
  try {
    // Text that is not JSON becomes null and is refused below as an unknown caller, not as a
    // malformed message.
    message = Json::parse(raw.str());
  } catch (const std::exception&) {
    message = nullptr;
  }
  // Only the object injected into this window's main frame holds the token.
  const auto token = message.is_object() ? message.find("token") : message.end();
  if (!message.is_object() || token == message.end() || !token->is_string() ||
      token->get_ref<const std::string&>() != m_token) {
    log_fmt("chiamata IPC rifiutata nella finestra {}: mittente sconosciuto", m_options.label);
    answer->send_text(envelope_error("IPC call refused: unknown caller"));
    return;
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    answer->send_text(envelope_error("IPC call refused: malformed message"));
    return;
  }
  Invocation call;
  call.label = m_options.label;
  call.url = url();
  call.command = cmd->get<std::string>();
  // args is optional; when present it becomes the call's JSON body.
  if (auto args = message.find("args"); args != message.end()) call.body = std::move(*args);
  // Bytes the page handed to the web-process extension for this call.
  const std::uint64_t page = page_id_of(m_view);
  // A body id replaces args with bytes the page handed over. An unknown id, a non-string value or
  // a missing extension refuses the call.
  if (auto body = message.find("body"); body != message.end()) {
    auto* channel = m_app->web_extension();
    auto bytes = channel != nullptr && body->is_string()
                     ? channel->take_body(page, m_token, body->get_ref<const std::string&>())
                     : std::nullopt;
    if (!bytes) {
      answer->send_text(envelope_error("IPC call refused: bytes not found"));
      return;
    }
    call.body = std::move(*bytes);
  }
  // Long texts of the arguments that the page handed to the extension.
  if (auto texts = message.find("texts"); texts != message.end()) {
    // texts maps argument names to ids: {"content": "t1"} puts the text stored as t1 into
    // args["content"]. This needs args to be a JSON object, so it fails when a body has already
    // replaced them with bytes.
    auto* channel = m_app->web_extension();
    Json* args = std::get_if<Json>(&call.body);
    bool found = channel != nullptr && texts->is_object() && args != nullptr && args->is_object();
    // The loop stops at the first id that is not found, and an empty texts object passes.
    for (auto it = texts->begin(); found && it != texts->end(); ++it) {
      auto bytes = it.value().is_string()
                       ? channel->take_body(page, m_token, it.value().get_ref<const std::string&>())
                       : std::nullopt;
      found = bytes.has_value();
      if (found) (*args)[it.key()] = std::string(bytes->begin(), bytes->end());
    }
    if (!found) {
      answer->send_text(envelope_error("IPC call refused: bytes not found"));
      return;
    }
  }
  const auto via_extension = message.find("ext");
  // ext set to true means the page can also receive bytes back through the extension.
  const bool extension_takes_bytes = via_extension != message.end() && via_extension->is_boolean() &&
                                     via_extension->get<bool>();
  if (auto headers = message.find("headers"); headers != message.end() && headers->is_object()) {
    // Only string header values are copied.
    for (auto& [name, v] : headers->items()) {
      if (v.is_string()) call.headers[name] = v.get<std::string>();
    }
  }
  GtkApp* app = m_app;
  const std::string label = m_options.label;
  const std::string window_token = m_token;
  // The responder captures copies and the shared reply rather than this, so it can still answer
  // after the window is gone. It may run on any thread, so sending is posted to the main thread.
  Responder responder(call.command, [app, answer, label, page, window_token,
                                     extension_takes_bytes](IpcResult result) {
    auto send = [app, answer, label, page, window_token, extension_takes_bytes](IpcResult r) {
      if (!r) return answer->send_text(envelope_error(r.error()));
      if (auto* bytes = std::get_if<Bytes>(&*r)) {
        // Through the extension when the page has it; else the page fetches them.
        auto* channel = extension_takes_bytes ? app->web_extension() : nullptr;
        // Bytes go through the extension when the page asked for that and the push succeeds.
        // Otherwise they are stashed, and the page fetches them from the internal scheme with the
        // returned id.
        if (auto id = channel != nullptr ? channel->push_bytes(page, window_token, *bytes) : std::nullopt) {
          Json out = {{"ok", true}, {"extBytes", *id}};
          return answer->send_text(out.dump());
        }
        Json out = {{"ok", true}, {"bytes", app->stash_reply(label, std::move(*bytes))}};
        return answer->send_text(out.dump());
      }
      answer->send_text(envelope_ok(std::get<Json>(*r)));
    };
    // The result is held in a shared_ptr so that the posted lambda can be copied.
    auto shared = std::make_shared<IpcResult>(std::move(result));
    (void)app->run_on_main([send, shared] { send(std::move(*shared)); });
  });
  m_app->dispatch(std::move(call), std::move(responder));
}

}  // namespace ornel::host::gtk
