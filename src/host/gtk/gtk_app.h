// Internal classes of the GTK backend: the application and its webview windows.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "host/app.h"
#include "host/gtk/gtk_backend.h"
#include "host/gtk/web_extension_channel.h"
#include "platform/linux/glib_util.h"

namespace ornel::host::gtk {

class GtkApp;
class SingleInstance;

// The page-side IPC object with the webview's token filled in.
std::string ipc_script(std::string_view token);
// 128 random bits in hex.
std::string random_token();

// Builds a GtkMenuBar (or a GtkMenu for the tray) from entries; items report clicks to
// `on_click` with their id.
struct MenuBuild {
  GtkWidget* widget = nullptr;
  std::map<std::string, GtkWidget*> items;  // id -> item
};
using MenuClick = std::function<void(const std::string& id)>;
MenuBuild build_menu_bar(const MenuBarModel& model, GtkAccelGroup* accel, MenuClick on_click,
                         std::function<void()> select_all);
MenuBuild build_menu(const std::vector<MenuEntry>& entries, GtkAccelGroup* accel,
                     MenuClick on_click, std::function<void()> select_all);
// Changes an item without reporting a click.
void set_item_checked(GtkWidget* item, bool checked);

// Owned through shared_ptr in GtkApp's window list; lookups hand out shared pointers, so a window
// stays valid for a holder after window_destroyed erases it from the list.
class GtkWebWindow : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  GtkWebWindow(GtkApp& app, WindowOptions options);
  ~GtkWebWindow() override;

  // Creates the widgets and starts the first load.
  std::expected<void, std::string> create();

  WebKitWebView* view() const { return m_view; }
  GtkWidget* native() const { return m_window; }
  const std::string& token() const { return m_token; }
  // Handlers receive the event by reference and may change it; the download code reads the
  // destination and cancel flag back after emit returns.
  void emit(WindowEvent& event);

  // The label never changes: any thread may read it. Every other operation runs on the main
  // thread; a call from another thread is logged and refused.
  const std::string& label() const override { return m_options.label; }
  // A destroyed window can stay listed in the application until window_destroyed erases it; the
  // application's lookups skip it by this flag.
  bool alive() const override;
  void add_event_handler(WindowEventHandler handler) override;
  std::string url() const override;
  std::expected<void, std::string> navigate(std::string_view url) override;
  std::expected<void, std::string> reload() override;
  std::expected<void, std::string> eval_script(std::string_view script) override;
  std::expected<void, std::string> editing_command(std::string_view command) override;
  std::string title() const override;
  std::expected<void, std::string> set_title(std::string_view title) override;
  std::expected<PhysicalPosition, std::string> outer_position() const override;
  std::expected<PhysicalSize, std::string> outer_size() const override;
  std::expected<PhysicalSize, std::string> inner_size() const override;
  std::expected<double, std::string> scale_factor() const override;
  std::expected<void, std::string> set_outer_position(PhysicalPosition position) override;
  std::expected<void, std::string> set_inner_size(PhysicalSize size) override;
  std::optional<Monitor> current_monitor() const override;
  bool is_visible() const override;
  bool is_maximized() const override;
  bool is_minimized() const override;
  bool is_focused() const override;
  bool is_enabled() const override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> focus() override;
  std::expected<void, std::string> maximize() override;
  std::expected<void, std::string> unmaximize() override;
  std::expected<void, std::string> minimize() override;
  std::expected<void, std::string> unminimize() override;
  std::expected<void, std::string> request_attention() override;
  std::expected<void, std::string> set_enabled(bool enabled) override;
  std::expected<void, std::string> request_close() override;
  std::expected<void, std::string> destroy() override;
  std::expected<void, std::string> set_menu(std::optional<MenuBarModel> menu) override;
  std::optional<MenuBarModel> menu() const override;
  std::expected<void, std::string> set_menu_item_enabled(std::string_view id,
                                                         bool enabled) override;
  std::expected<void, std::string> set_menu_item_checked(std::string_view id,
                                                         bool checked) override;

  // Signal entry points.
  void on_load_changed(WebKitLoadEvent event);
  // The GTK delete-event result: TRUE keeps the window open.
  gboolean on_delete();
  void on_destroyed();
  void on_configure();
  void on_focus(bool focused);
  void on_script_message(JSCValue* value, WebKitScriptMessageReply* reply);
  gboolean on_permission(WebKitPermissionRequest* request);
  void on_drop(DropStage stage, std::vector<std::string> paths, int x, int y);
  bool eval_now(const std::string& script);

 private:
  bool main_thread_check(std::source_location where = std::source_location::current()) const;
  std::expected<void, std::string> alive_check(
      std::source_location where = std::source_location::current()) const;

  // Not owned; the application clears its window list in run and in its destructor.
  GtkApp* m_app;
  WindowOptions m_options;
  std::vector<WindowEventHandler> m_handlers;
  // The token that ipc_script fills into this window's page.
  std::string m_token;
  GtkWidget* m_window = nullptr;
  GtkWidget* m_box = nullptr;
  GtkWidget* m_menubar = nullptr;
  platform::glib::Ref<GtkAccelGroup> m_accel;
  WebKitWebView* m_view = nullptr;
  // Menu item widgets by id, the lookup for set_menu_item_enabled and set_menu_item_checked.
  std::map<std::string, GtkWidget*> m_menu_items;
  std::optional<MenuBarModel> m_menu;
  // Scripts wait while no document can run them: before the first load finished and
  // between a load's start and its commit.
  bool m_page_ready = false;
  std::string m_requested_url;  // the address last asked for
  // Scripts held while m_page_ready is false, to be run once a document can run them.
  std::vector<std::string> m_queued_scripts;
  std::optional<PhysicalPosition> m_last_position;
  std::optional<PhysicalSize> m_last_size;
  bool m_focused = false;
  bool m_enabled = true;
  bool m_closing_by_request = false;
};

// The application owns the main loop, the windows and tray icons, the single-instance listener and
// the web-process channel; windows report back to it through the calls marked below.
class GtkApp : public App {
 public:
  GtkApp(AppSpec spec, GtkBackendOptions options);
  ~GtkApp() override;

  // build comes before run: it does the single-instance hand-over, opens the display and registers
  // the schemes; run then blocks in the main loop until exit.
  std::expected<void, std::string> build();
  int run(RunEventHandler on_run_event);
  // True when a running instance took this start's arguments; run then returns 0 at once.
  bool handed_over() const { return m_handed_over; }

  // Called by windows.
  void window_destroyed(const std::string& label);
  void menu_clicked(const std::string& label, const std::string& id);
  // The live window showing that webview, or nullptr.
  std::shared_ptr<GtkWebWindow> find(WebKitWebView* view) const;
  void serve_scheme(WebKitURISchemeRequest* request, const std::string& scheme);
  void serve_ipc_request(WebKitURISchemeRequest* request);
  void handle_download(WebKitDownload* download);
  // Keeps a bytes reply for the window's page to fetch once; its id.
  std::string stash_reply(const std::string& label, Bytes bytes);

  bool on_main_thread() const override;
  // Any thread may post; false once the loop has ended, and the work is then never run.
  bool post_to_main(std::function<void()> work) override;
  // Main thread only; refuses an empty label or the label of a live window.
  std::expected<WindowPtr, std::string> create_window(WindowOptions options) override;
  WindowPtr window(std::string_view label) const override;
  std::vector<WindowPtr> windows() const override;
  std::vector<Monitor> monitors() const override;
  void set_menu_listener(MenuListener listener) override { m_menu_listener = std::move(listener); }
  void show_message(MessageDialog dialog, MessageDone done) override;
  void pick_files(FileDialog dialog, PathsDone done) override;
  void pick_save_path(FileDialog dialog, PathDone done) override;
  void pick_folder(FileDialog dialog, PathDone done) override;
  std::expected<TrayPtr, std::string> create_tray(TrayOptions options) override;
  TrayPtr tray_by_id(std::string_view id) const override;
  void remove_tray(std::string_view id) override;
  std::expected<void, std::string> open_with_default(std::string_view target) override;
  std::expected<void, std::string> reveal_in_folder(const std::filesystem::path& path) override;
  void clear_website_data(ClearDone done) override;
  // Goes through exit_requested, the same path as the last window closing, so the run handler can
  // prevent it.
  void exit(int code) override;

  // The toplevel of the live window with that label; nullptr for no label, an unknown label, or a
  // view not inside a window.
  GtkWindow* parent_of(const std::optional<std::string>& label) const;
  WebKitWebContext* context() const { return m_context; }
  // The byte path through the web-process extension; nullptr when it is not there.
  WebExtensionChannel* web_extension() const { return m_web_extension.get(); }

 private:
  // Sends ExitRequestedEvent, then, unless prevented, ExitEvent, then quits the loop; does nothing
  // once exiting.
  void exit_requested(std::optional<int> code);
  void file_dialog(GtkFileChooserAction action, FileDialog dialog,
                   std::function<void(std::vector<std::filesystem::path>)> done);

  GtkBackendOptions m_options;
  // The thread that constructed the application; on_main_thread compares against it.
  std::thread::id m_main;
  using MainLoop = platform::glib::Ref<GMainLoop, &g_main_loop_unref>;
  MainLoop m_loop;
  // The process-wide default context, shared with any other application in the process.
  WebKitWebContext* m_context = nullptr;
  std::vector<std::shared_ptr<GtkWebWindow>> m_windows;
  std::vector<TrayPtr> m_trays;
  MenuListener m_menu_listener;
  RunEventHandler m_on_run_event;
  std::unique_ptr<SingleInstance> m_single;
  std::unique_ptr<WebExtensionChannel> m_web_extension;
  // Atomic because post_to_main reads it from any thread.
  std::atomic<bool> m_loop_ended{false};
  // Set when an exit goes ahead or setup fails; empty means run returns 0.
  std::optional<int> m_exit_code;
  struct StashedReply {
    std::string label;
    Bytes bytes;
  };
  // Stashed byte replies by id, each with the label of the window whose page may fetch it.
  std::map<std::string, StashedReply> m_stashed;
  bool m_handed_over = false;
  // Set when an exit goes ahead; guards against a second exit and stops window_destroyed from
  // posting another.
  bool m_exiting = false;
};

}  // namespace ornel::host::gtk
