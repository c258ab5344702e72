/*
 * Runs the desktop setup in numbered steps, driven by the hooks record and the data folder, and
 * skips any step whose hook is empty. Command lines go through CommandLineActions, whose lambdas
 * reach the hooks or the shell's window functions when they are called. Second starts are pushed
 * into a queue built once per handler, which drains through tasks posted to the main thread.
 * shell_hooks wraps the shell's operations for the live host and moves window creation onto the
 * main thread. current_document and on_app_menu_event pick a target editor window.
 */
#include "shell/desktop_setup.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "access/app_context.h"
#include "core/language.h"
#include "core/paths.h"
#include "shell/command_line.h"
#include "shell/desktop_env.h"
#include "shell/documents.h"
#include "shell/editor_address.h"
#include "shell/editor_frame.h"
#include "shell/editor_rules.h"
#include "shell/editor_window.h"
#include "shell/recents.h"
#include "shell/settings.h"
#include "shell/states.h"
#include "shell/window_start.h"

namespace ornel {
namespace {

// Each lambda holds app by reference and looks its hook up when called, not when the actions are
// built.
CommandLineActions command_line_actions(host::App& app) {
  CommandLineActions actions;
  actions.open_about = [&app]() -> std::expected<void, std::string> {
    if (const auto& hook = desktop_hooks(app).open_about) return hook(app);
    return std::unexpected(std::string(kAboutUnavailable));
  };
  actions.open_website = [&app] { return app.open_with_default(kProductWebsite); };
  actions.show_main_window = [&app] { return show_main_window(app); };
  // Without the print hook the file opens in an editor window; that result is dropped.
  actions.start_print = [&app](const fs::path& path) {
    if (const auto& hook = desktop_hooks(app).start_print) {
      hook(app, path);
    } else {
      // Without the print service the file is at least shown.
      (void)open_editor_window(app, path);
    }
  };
  actions.open_editor_window = [&app](const std::optional<fs::path>& path) {
    return open_editor_window(app, path);
  };
  return actions;
}

// Without a Recents state nothing happens. Without a recents path, the stored list is replaced by
// an empty one. With an unusable lock, the loaded list is discarded.
void load_recent_documents(host::App& app, const DataDir& dir) {
  auto* recents = app.state<Recents>();
  if (recents == nullptr) return;
  std::vector<RecentDocument> list;
  if (const auto path = recents_path(dir)) list = load_recents(*path);
  if (auto guard = recents->list.lock()) **guard = std::move(list);
}

// Received-PDF background mode keeps a start by the startup task in the notification area.
bool stays_in_background(host::App& app) {
  // Requires the received-PDF state with both notify and background set.
  const auto* received = app.state<ReceivedPdfs>();
  return received != nullptr && received->notify.load() && received->background.load();
}

// One queue of second starts per application.
class SecondStarts {
 public:
  SecondInstanceQueue& queue(host::App& app) {
    // The queue is built on the first call, with the app of that call. Its first callback posts
    // drain_one to the main thread; its second handles one argument list.
    std::call_once(m_once, [this, &app] {
      m_queue = std::make_unique<SecondInstanceQueue>(
          [this, &app] { return app.post_to_main([this] { m_queue->drain_one(); }); },
          [&app](const std::vector<std::string>& args) { return handle_command_line(app, args); });
    });
    return *m_queue;
  }

 private:
  std::once_flag m_once;
  std::unique_ptr<SecondInstanceQueue> m_queue;
};

}  // namespace

std::expected<void, std::string> handle_command_line(host::App& app,
                                                     const std::vector<std::string>& args) {
  // The production and development editor hosts come from the application context.
  const EditorHosts& hosts = app_context().editor;
  return ornel::handle_command_line(args, hosts.production, hosts.development,
                                    command_line_actions(app));
}

std::expected<void, std::string> setup_desktop(host::App& app, bool startup_task,
                                               const std::vector<std::string>& args) {
  const DesktopHooks& hooks = desktop_hooks(app);
  const DataDir dir = desktop_data_dir();

  // 1. The editor language choice.
  set_editor_language_choice(editor_language_choice_for(read_editor_language(dir).value_or("")));
  // 2. The assistants' live host.
  if (hooks.spawn_live_host) hooks.spawn_live_host(app, shell_hooks(app));
  // 3. The offline-copy marker.
  if (dir) set_offline_copy_marker_path(*dir / std::string(kOfflineCopyMarker));
  // 4-6. Network-status notices, the watch while offline, the first check.
  if (hooks.start_connectivity_watch) hooks.start_connectivity_watch(app);
  // The watch is started before the first check, and the slot stays pending until that check
  // decides.
  if (hooks.spawn_connectivity_check) hooks.spawn_connectivity_check(app);
  // 7. The application-wide menu listener.
  app.set_menu_listener(on_app_menu_event);
  // 8. Recent documents.
  load_recent_documents(app, dir);
  // 9. The news of this version, once.
  if (last_version_needs_notes(dir, kProgramVersion)) set_release_notes_pending();
  // 10. Received PDFs: settings and the folder watcher.
  if (hooks.start_received_pdfs) hooks.start_received_pdfs(app);
  // 11. Package updates: this build runs unpackaged, so there is no package catalog to watch.
  // 12. The update check.
  if (hooks.spawn_update_check) hooks.spawn_update_check(app);
  // 13. A start by the startup task stays only for background mode; any other start handles
  // its command line.
  if (startup_task) {
    // A start by the startup task never handles its command line; outside background mode it asks
    // the app to exit and still reports success.
    if (!stays_in_background(app)) app.exit(0);
    return {};
  }
  return handle_command_line(app, args);
}

host::SecondInstanceHandler second_instance_handler() {
  // One SecondStarts per handler, shared by every copy of the returned callback.
  auto starts = std::make_shared<SecondStarts>();
  return [starts](host::App& app, std::vector<std::string> args, std::string cwd) {
    // Relative arguments are resolved against the second start's working folder before they are
    // queued.
    starts->queue(app).push(resolve_against(std::move(args), fs::path(cwd)));
  };
}

ShellHooks shell_hooks(host::App& app) {
  ShellHooks hooks;
  hooks.app = &app;
  hooks.current_document = [](host::App& a) { return current_document(a); };
  hooks.find_window_with_path = [](host::App& a, const fs::path& path) {
    return find_window_with_path(a, path);
  };
  hooks.open_editor_window = [](host::App& a, const std::optional<fs::path>& path) {
    // Windows are made on the main thread, whoever asks.
    auto opened = a.call_on_main([&a, path] { return open_editor_window(a, path); });
    // A failure of the main-thread call itself becomes the hook's error text.
    if (!opened) return std::expected<std::string, std::string>(std::unexpected(opened.error()));
    return *opened;
  };
  hooks.window_has_document = [](host::App& a, const std::string& label) {
    return window_has_document(a.states(), label);
  };
  hooks.focus_window_by_label = [](host::App& a, const std::string& label) {
    focus_window_by_label(a, label);
  };
  return hooks;
}

std::optional<CurrentDocument> current_document(host::App& app) {
  std::optional<std::string> label = current_editor_label(app);
  if (!label) {
    const auto windows = list_editor_windows(app);
    if (windows.empty()) return std::nullopt;
    // With no current editor, the last listed window is used.
    label = windows.back().label;
  }
  if (!window_has_document(app.states(), *label)) return std::nullopt;
  std::optional<std::string> path;
  if (auto* documents = app.state<Documents>()) {
    // The path is reported only once the page has loaded a file, in display form.
    if (auto entry = document_entry(*documents, *label); entry && entry->loaded_path) {
      path = display_path(*entry->loaded_path);
    }
  }
  auto read_title = [&app, l = *label]() -> std::optional<std::string> {
    host::WindowPtr window = app.window(l);
    if (!window) return std::nullopt;
    return window->title();
  };
  std::optional<std::string> title;
  // Already on the main thread, the title is read directly instead of being posted there; a failed
  // read leaves the title empty.
  if (app.on_main_thread()) {
    title = read_title();
  } else if (auto read = app.call_on_main(read_title)) {
    title = *read;
  }
  return CurrentDocument{*label, current_document_name(path, title, ui_language()), path};
}

void on_app_menu_event(host::App& app, std::string_view label, std::string_view id) {
  // The frame's own menu items take precedence, and no editor command runs for them.
  if (handle_frame_menu_item(app, std::string(label), id)) return;
  std::vector<FocusProbe> probes;
  for (const auto& w : list_editor_windows(app)) {
    host::WindowPtr window = app.window(w.label);
    // A window that no longer exists reports its focus as unknown.
    probes.push_back({w.label, window ? std::optional<bool>(window->is_focused()) : std::nullopt});
  }
  const auto target = menu_event_target(probes);
  if (!target) return;
  if (const auto& hook = desktop_hooks(app).handle_menu_command) hook(app, *target, id);
}

// Splits the NUL-separated /proc/self/cmdline: "prog\0-a\0" gives {"prog", "-a"}. An unterminated
// last piece is still kept, and an unreadable file gives an empty list.
std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

}  // namespace ornel
