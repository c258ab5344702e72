/*
 * Handles the commands through which an editor page sets its window's title, close guard, the menu
 * ids it performs itself, and the signed-in and text-focus flags. Each flag is written into the
 * window's record in the Menus state under its lock. A copy of the record is then applied to the
 * window's menu after the lock is released. The title passes through assistant_window_title before
 * it is set, and the menus are rebuilt afterward.
 */
#include "commands/window_commands.h"

#include <set>

#include "commands/args.h"
#include "core/language.h"
#include "shell/desktop_hooks.h"
#include "shell/editor_rules.h"
#include "shell/states.h"
#include "ui/host_menus.h"
#include "ui/menu_windows.h"

namespace ornel::commands {

namespace {

host::IpcResult set_window_title(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto title = args.text("title");
  if (!title) return fail(title.error());
  // When the calling window cannot be resolved, the call fails and nothing changes.
  auto window = calling_window(app, call);
  if (!window) return fail(window.error());
  if (auto set = (*window)->set_title(assistant_window_title(app, call.label, *title)); !set)
    return fail(set.error());
  rebuild_menus(app);  // the Window menu lists the new title
  return reply();
}

host::IpcResult set_close_guard(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto enabled = args.flag("enabled");
  if (!enabled) return fail(enabled.error());
  auto state = command_state<WindowCloseState>(app, "WindowCloseState", call.command);
  if (!state) return fail(state.error());
  auto guard = (*state)->guard.lock();
  if (!guard) return fail(std::string(kLockPoisoned));
  **guard = *enabled;
  return reply();
}

host::IpcResult set_handled_commands(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto ids = args.text_list("ids");
  if (!ids) return fail(ids.error());
  auto state = command_state<HandledCommands>(app, "HandledCommands", call.command);
  if (!state) return fail(state.error());
  auto guard = (*state)->ids.lock();
  if (!guard) return fail(std::string(kLockPoisoned));
  **guard = std::set<std::string>(ids->begin(), ids->end());
  return reply();
}

// One flag of the calling window's record, stored, then applied to its bar.
host::IpcResult store_flag(host::App& app, const host::Invocation& call, std::string_view key,
                           void (*store)(WindowMenu&, bool)) {
  const Args args(call);
  auto value = args.flag(key);
  if (!value) return fail(value.error());
  auto menus = command_state<Menus>(app, "Menus", call.command);
  if (!menus) return fail(menus.error());
  // The record is copied out so that the lock is released before apply_window_menu_state runs.
  WindowMenu copy;
  {
    auto guard = (*menus)->windows.lock();
    if (!guard) return fail(std::string(kLockPoisoned));
    // operator[] creates a default record for a window that has none yet, so a window's first flag
    // starts from the defaults.
    WindowMenu& record = (**guard)[call.label];
    store(record, *value);
    copy = record;
  }
  // When the apply fails, the flag stays stored in the record.
  if (auto applied = apply_window_menu_state(app, call.label, copy); !applied)
    return fail(applied.error());
  return reply();
}

host::IpcResult set_signed_in(host::App& app, const host::Invocation& call) {
  // The captureless lambda converts to the plain function pointer that store_flag takes.
  return store_flag(app, call, "signedIn", [](WindowMenu& m, bool v) { m.signed_in = v; });
}

host::IpcResult set_text_focus(host::App& app, const host::Invocation& call) {
  return store_flag(app, call, "focused", [](WindowMenu& m, bool v) { m.text_focus = v; });
}

}  // namespace

std::string assistant_window_title(host::App& app, const std::string& label,
                                   const std::string& title) {
  // The hook may be unset. In that case, or when it says no assistant works in the window, the
  // title comes back unchanged.
  const auto& works_in = desktop_hooks(app).assistant_works_in;
  if (!works_in || !works_in(app, label)) return title;
  return with_assistant_suffix(title, ui_language());
}

std::vector<CommandRow> window_commands() {
  return {
      sync_command("set_window_title", set_window_title),
      sync_command("set_close_guard", set_close_guard),
      sync_command("set_handled_commands", set_handled_commands),
      sync_command("set_signed_in", set_signed_in),
      sync_command("set_text_focus", set_text_focus),
  };
}

}  // namespace ornel::commands
