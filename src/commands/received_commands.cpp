/*
 * Handles the settings page's commands for received PDFs, recent documents, the update and layout
 * switches and the layout reset, registered as rows by received_commands. Changes to the
 * received-PDF record go through change_received_prefs, which reads the record, edits it in a
 * lambda, writes it and then applies it to the running app. answer turns that outcome into a reply
 * or a failure. Adding a folder is asynchronous: the folder dialog's callback hands its choice to
 * the waiting coroutine over a one-shot channel. Opening the latest received PDF is posted to the
 * main thread, so the command replies before the window has opened.
 */
#include "commands/received_commands.h"

#include <algorithm>
#include <memory>

#include "commands/args.h"
#include "core/language.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/folders.h"
#include "shell/desktop_env.h"
#include "shell/desktop_hooks.h"
#include "shell/editor_window.h"
#include "shell/received_prefs.h"
#include "shell/recents.h"
#include "shell/settings.h"
#include "shell/states.h"
#include "ui/tray.h"

namespace ornel::commands {
namespace {

constexpr std::string_view kNothingReceived = "nessun PDF ricevuto";
constexpr std::string_view kMainThreadGone = "main thread not running";

constexpr Localized kFolderDialogTitle = {
    "Cartella in cui arrivano i PDF", "Folder where PDFs arrive", "Dossier où arrivent les PDF",
    "Ordner, in dem PDFs eintreffen", "Carpeta donde llegan los PDF"};

// Reads ricevuti.json, lets `change` edit the record, writes it and applies it. Nothing is
// applied when the write fails.
template <class Change>
[[nodiscard]] std::expected<void, std::string> change_received_prefs(host::App& app,
                                                                     Change change) {
  // With no path nothing is read or changed, and the call fails with the shared no-data-folder
  // text.
  const auto path = received_prefs_path(desktop_data_dir());
  if (!path) return std::unexpected(std::string(kNoDataFolder));
  ReceivedPrefs prefs = read_received_prefs(*path);
  change(prefs);
  if (auto written = write_received_prefs(*path, prefs); !written) return written;
  apply_received_settings(app, prefs);
  return {};
}

// Turns a void outcome into the command's answer: the error text becomes a failure, and success
// becomes an empty reply.
host::IpcResult answer(const std::expected<void, std::string>& done) {
  if (!done) return fail(done.error());
  return reply();
}

// set_received_pdf_notify and set_received_background.
template <bool ReceivedPrefs::*Field>
host::IpcResult set_received_switch(host::App& app, const host::Invocation& call) {
  // Field points to a bool member of ReceivedPrefs, so one body serves both switches. When the
  // enabled flag cannot be read, the call fails before the preferences file is read.
  auto enabled = Args(call).flag("enabled");
  if (!enabled) return fail(enabled.error());
  return answer(change_received_prefs(app, [&](ReceivedPrefs& p) { p.*Field = *enabled; }));
}

host::IpcResult received_remove_folder(host::App& app, const host::Invocation& call) {
  auto folder = Args(call).text("folder");
  if (!folder) return fail(folder.error());
  const fs::path removed(*folder);
  return answer(change_received_prefs(app, [&](ReceivedPrefs& p) {
    // The list is first resolved through received_folders_or_default with the downloads folder,
    // and the resolved list, not the raw stored one, is filtered and stored back.
    std::vector<fs::path> list = received_folders_or_default(p.folders, platform::downloads_dir());
    // Every entry that path_differs does not tell apart from the removed folder goes, so
    // duplicates go together. A folder that is not listed leaves the list unchanged, but the file
    // is still written.
    std::erase_if(list, [&](const fs::path& f) { return !path_differs(f, removed); });
    p.folders = std::move(list);
  }));
}

// Appends the folder to the watched ones unless it is there already; the file is written
// either way.
[[nodiscard]] std::expected<void, std::string> add_received_folder(host::App& app,
                                                                   const fs::path& chosen) {
  return change_received_prefs(app, [&](ReceivedPrefs& p) {
    std::vector<fs::path> list = received_folders_or_default(p.folders, platform::downloads_dir());
    // For example, with the list {Downloads} and Downloads chosen again, same_path matches,
    // nothing is appended and the list stays one entry long.
    if (std::none_of(list.begin(), list.end(),
                     [&](const fs::path& f) { return same_path(f, chosen); })) {
      list.push_back(chosen);
    }
    p.folders = std::move(list);
  });
}

// Opens a folder dialog parented to the calling window and waits for it. The reply is true when a
// folder was stored and false when nothing was chosen.
Task<host::IpcResult> received_add_folder(host::App& app, host::Invocation call) {
  using Answer = std::optional<fs::path>;
  auto exec = co_await asio::this_coro::executor;
  auto channel = OneShot<Answer>::make(std::move(exec));
  // The sender is held in a shared_ptr that the callback copies, so it outlives this frame for as
  // long as the dialog keeps the callback.
  auto slot = std::make_shared<OneShot<Answer>::Sender>(std::move(channel.first));
  host::FileDialog dialog;
  dialog.title = std::string(localized(kFolderDialogTitle));
  dialog.parent = call.label;
  app.pick_folder(std::move(dialog),
                  [slot](Answer chosen) { (void)slot->send(std::move(chosen)); });
  // Releasing this reference leaves the callback's copy as the only owner, which ties the sender's
  // lifetime to the callback.
  slot.reset();
  // The outer optional is empty when no value arrived on the channel. The inner one is empty when
  // the dialog returned no folder.
  const std::optional<Answer> answered = co_await channel.second.receive();
  // A dialog that went away unanswered counts as cancelled.
  if (!answered || !*answered) co_return reply(false);
  // A failed write of the preferences becomes a failure rather than false.
  if (auto added = add_received_folder(app, **answered); !added) co_return fail(added.error());
  co_return reply(true);
}

Task<host::IpcResult> open_received_pdf(host::App& app, host::Invocation) {
  ReceivedPdfs* received = app.state<ReceivedPdfs>();
  std::optional<fs::path> latest;
  if (received != nullptr) {
    // The path is copied out under the lock, so the lock is not held while the window opens. A
    // null state or a lock that fails both leave latest empty.
    if (auto guard = received->latest.lock()) latest = **guard;
  }
  if (!latest) co_return fail(std::string(kNothingReceived));
  // The path is captured by value because the task runs later on the main thread. Opening errors
  // there are only logged, because this command has already replied.
  const bool posted = app.post_to_main([&app, path = *latest] {
    if (auto opened = open_editor_window(app, path); !opened) {
      log_menu_failure("pdf ricevuto", opened.error());
    }
  });
  // When post_to_main returns false, the task was not queued and nothing opens.
  if (!posted) co_return fail(std::string(kMainThreadGone));
  co_return reply();
}

// Empties the in-memory list, then writes an empty recents file, then rebuilds the menus. A failed
// write returns before the rebuild, and a missing recents path skips the write.
host::IpcResult clear_recent_documents(host::App& app, const host::Invocation&) {
  if (auto* recents = app.state<Recents>()) {
    if (auto guard = recents->list.lock()) (*guard)->clear();
  }
  if (const auto path = recents_path(desktop_data_dir())) {
    if (auto written = write_recents(*path, {}); !written) return fail(written.error());
  }
  // The hook is called only when it is set.
  if (const auto& rebuild = desktop_hooks(app).rebuild_menus) rebuild(app);
  return reply();
}

// set_check_updates and set_remember_layout: the other switch keeps its value.
template <bool ShellPrefs::*Field>
host::IpcResult set_shell_switch(host::App&, const host::Invocation& call) {
  auto enabled = Args(call).flag("enabled");
  if (!enabled) return fail(enabled.error());
  const auto path = shell_prefs_path(desktop_data_dir());
  if (!path) return fail(std::string(kNoDataFolder));
  ShellPrefs prefs = read_shell_prefs(*path);
  prefs.*Field = *enabled;
  // write_shell_prefs takes both switches explicitly; the one just changed and the other as it was
  // read.
  return answer(write_shell_prefs(*path, prefs.check_updates, prefs.remember_layout));
}

// Forgets the side panels and the window geometry, in this order; the first failure stops.
host::IpcResult reset_layout(host::App&, const host::Invocation&) {
  // A path that cannot be formed is skipped rather than treated as an error.
  const DataDir dir = desktop_data_dir();
  for (const auto& path : {panel_prefs_path(dir), window_geometry_path(dir)}) {
    if (!path) continue;
    if (auto removed = remove_settings_file(*path); !removed) return fail(removed.error());
  }
  return reply();
}

}  // namespace

// Each row pairs the command name the page calls with its handler. async_command rows take
// coroutine handlers.
std::vector<CommandRow> received_commands() {
  return {
      async_command("open_received_pdf", open_received_pdf),
      sync_command("set_received_pdf_notify", set_received_switch<&ReceivedPrefs::notify>),
      sync_command("set_received_background", set_received_switch<&ReceivedPrefs::background>),
      async_command("received_add_folder", received_add_folder),
      sync_command("received_remove_folder", received_remove_folder),
      sync_command("clear_recent_documents", clear_recent_documents),
      sync_command("set_check_updates", set_shell_switch<&ShellPrefs::check_updates>),
      sync_command("set_remember_layout", set_shell_switch<&ShellPrefs::remember_layout>),
      sync_command("reset_layout", reset_layout),
  };
}

}  // namespace ornel::commands
