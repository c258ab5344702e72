/*
 * Serves the MCP console and assistant settings commands: reading and clearing the trace in the
 * MCP data folder, reading and setting whether access is on, adding and removing authorized
 * folders, and opening the console and preferences windows. Setting changes load the preferences
 * from the data folder, change one field and save them back. Folder picking goes through
 * HostFolderPicker, which adapts the host's folder dialog to the picker interface that
 * mcp::pick_mcp_folder awaits.
 */
#include "commands/mcp_console_commands.h"

#include <chrono>

#include "commands/args.h"
#include "core/paths.h"
#include "mcp/console_reader.h"
#include "mcp/prefs.h"
#include "platform/folders.h"
#include "shell/desktop_env.h"
#include "ui/preferences_window.h"

namespace ornel::commands {
namespace {

// Converts between the two JSON types through a text round trip.
Json to_json(const OrderedJson& ordered) { return Json::parse(ordered.dump()); }

// The host's folder dialog behind the settings' folder picking.
class HostFolderPicker final : public mcp::FolderPicker {
 public:
  explicit HostFolderPicker(host::App& app) : m_app(&app) {}
  void pick_folder(mcp::FolderDialogRequest request, mcp::FolderPickDone done) override {
    host::FileDialog dialog;
    dialog.title = std::move(request.title);
    dialog.parent = std::move(request.parent_window);
    // A cancelled dialog, with no path, is passed on as nullopt.
    m_app->pick_folder(std::move(dialog), [done = std::move(done)](std::optional<fs::path> chosen) {
      if (chosen) {
        done(mcp::FolderAnswer(std::move(*chosen)));
      } else {
        done(std::nullopt);
      }
    });
  }

 private:
  // Not owned; the app must outlive the picker.
  host::App* m_app;
};

host::IpcResult mcp_console_read(host::App&, const host::Invocation& call) {
  auto from = Args(call).u64("from");
  if (!from) return fail(from.error());
  const mcp::ConsolePage page = mcp::read_console(mcp::mcp_data_folder(desktop_data_dir()), *from);
  return reply(to_json(mcp::console_page_json(page)));
}

host::IpcResult mcp_console_clear(host::App&, const host::Invocation&) {
  if (auto cleared = mcp::clear_console(mcp::mcp_data_folder(desktop_data_dir())); !cleared)
    return fail(cleared.error());
  return reply();
}

host::IpcResult mcp_console_status(host::App&, const host::Invocation&) {
  return reply(mcp::load_mcp_prefs(desktop_data_dir()).enabled);
}

Task<host::IpcResult> mcp_open_console(host::App& app, host::Invocation) {
  if (auto opened = run_mcp_console_window(app); !opened) co_return fail(opened.error());
  co_return reply();
}

Task<host::IpcResult> mcp_open_preferences(host::App& app, host::Invocation) {
  (void)record_mcp_prefs_request(std::chrono::steady_clock::now());
  host::App* handle = &app;
  // The open page is rebuilt with the request; an evaluation that fails is of no matter.
  (void)app.post_to_main([handle] {
    if (const host::WindowPtr window = handle->window(kPreferencesLabel)) (void)window->eval_script(kReloadScript);
  });
  if (auto opened = run_preferences_window(app); !opened) co_return fail(opened.error());
  co_return reply();
}

host::IpcResult mcp_set_enabled(host::App&, const host::Invocation& call) {
  auto enabled = Args(call).flag("enabled");
  if (!enabled) return fail(enabled.error());
  const DataDir dir = desktop_data_dir();
  mcp::McpPrefs prefs = mcp::load_mcp_prefs(dir);
  prefs.enabled = *enabled;
  if (auto saved = mcp::save_mcp_prefs(dir, prefs); !saved) return fail(saved.error());
  // Saved before the folder is made, so the on state is kept even when creating the default folder
  // under Documents fails; with folders already listed, nothing is created.
  if (*enabled && prefs.folders.empty()) {
    if (auto made = mcp::ensure_mcp_folder(dir, platform::documents_dir()); !made) return fail(made.error());
  }
  return reply();
}

Task<host::IpcResult> mcp_add_folder(host::App& app, host::Invocation call) {
  HostFolderPicker picker(app);
  std::optional<std::string> parent;
  // The calling window, when the call has a label, becomes the dialog's parent.
  if (!call.label.empty()) parent = call.label;
  auto added = co_await mcp::pick_mcp_folder(desktop_data_dir(), picker, std::move(parent));
  if (!added) co_return fail(added.error());
  co_return reply(*added);
}

host::IpcResult mcp_remove_folder(host::App&, const host::Invocation& call) {
  auto folder = Args(call).text("folder");
  if (!folder) return fail(folder.error());
  const DataDir dir = desktop_data_dir();
  mcp::McpPrefs prefs = mcp::load_mcp_prefs(dir);
  // Folders are matched by their display_path text; a value that matches nothing still saves and
  // replies success.
  std::erase_if(prefs.folders, [&](const fs::path& f) { return display_path(f) == *folder; });
  if (auto saved = mcp::save_mcp_prefs(dir, prefs); !saved) return fail(saved.error());
  return reply();
}

}  // namespace

std::vector<CommandRow> mcp_console_commands() {
  return {
      sync_command("mcp_console_read", mcp_console_read),
      sync_command("mcp_console_clear", mcp_console_clear),
      sync_command("mcp_console_status", mcp_console_status),
      async_command("mcp_open_console", mcp_open_console),
      async_command("mcp_open_preferences", mcp_open_preferences),
      sync_command("mcp_set_enabled", mcp_set_enabled),
      async_command("mcp_add_folder", mcp_add_folder),
      sync_command("mcp_remove_folder", mcp_remove_folder),
  };
}

}  // namespace ornel::commands
