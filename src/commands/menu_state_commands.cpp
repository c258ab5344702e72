/*
 * Serves the two commands through which an editor page reports its menu state, one taking a parsed
 * JSON record and one taking separate flags. Both end in finish, which stores the update in the
 * window's record in the shared Menus state, applies it to the window's menu bar and, when the
 * update says a document is shown, runs a print that was waiting for it. A failure to apply
 * returns before the pending print is looked at.
 */
#include "commands/menu_state_commands.h"

#include "commands/args.h"
#include "shell/desktop_command.h"
#include "shell/states.h"
#include "ui/menu_state.h"
#include "ui/menu_windows.h"

namespace ornel::commands {

namespace {

// Stores the report in the window's record and applies it to the window's bar. The flags stay
// stored when applying fails (the next rebuild applies them).
[[nodiscard]] std::expected<void, std::string> store_and_apply(host::App& app,
                                                               const host::Invocation& call,
                                                               const MenuStateUpdate& update) {
  auto menus = command_state<Menus>(app, "Menus", call.command);
  if (!menus) return std::unexpected(menus.error());
  const std::string& label = call.label;
  WindowMenu copy;
  {
    auto guard = (*menus)->windows.lock();
    // A poisoned lock fails the command without storing anything.
    if (!guard) return std::unexpected(std::string(kLockPoisoned));
    // operator[] creates a record for a window seen for the first time.
    WindowMenu& record = (**guard)[label];
    store_menu_state(record, update);
    // Copied so the bar is applied after the guard's scope ends and the lock is released.
    copy = record;
  }
  return apply_window_menu_state(app, label, copy);
}

// A print asked for before the window showed its document starts once the page has one.
void run_pending_print(host::App& app, const std::string& label) {
  auto* documents = app.state<Documents>();
  if (documents == nullptr) return;
  bool pending = false;
  {
    auto guard = documents->windows.lock();
    if (!guard) return;
    DocumentEntry& entry = (**guard)[label];
    // exchange clears the flag as it reads it, so one request starts one print even if several
    // later updates report a document.
    pending = std::exchange(entry.print_pending, false);
  }
  if (!pending) return;
  if (const host::WindowPtr window = app.window(label))
    (void)dispatch_desktop_command(*window, "file.print");
}

host::IpcResult finish(host::App& app, const host::Invocation& call,
                       const MenuStateUpdate& update) {
  if (auto applied = store_and_apply(app, call, update); !applied) return fail(applied.error());
  if (update.has_doc) run_pending_print(app, call.label);
  return reply();
}

host::IpcResult set_menu_state(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto record = args.json("update");
  if (!record) return fail(record.error());
  auto update = parse_menu_state_update(*record);
  if (!update) return fail(args.invalid("update", update.error()));
  return finish(app, call, *update);
}

host::IpcResult update_menu(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto has_doc = args.flag("hasDoc");
  if (!has_doc) return fail(has_doc.error());
  auto is_dirty = args.flag("isDirty");
  if (!is_dirty) return fail(is_dirty.error());
  auto can_undo = args.flag("canUndo");
  if (!can_undo) return fail(can_undo.error());
  auto can_redo = args.flag("canRedo");
  if (!can_redo) return fail(can_redo.error());
  // The clipboard flags may be absent; the four flags before them are required, and each missing
  // one fails the command.
  auto can_cut = args.opt_flag("canCut");
  if (!can_cut) return fail(can_cut.error());
  auto can_copy = args.opt_flag("canCopy");
  if (!can_copy) return fail(can_copy.error());
  auto can_paste = args.opt_flag("canPaste");
  if (!can_paste) return fail(can_paste.error());
  MenuStateUpdate update;
  update.has_doc = *has_doc;
  update.is_dirty = *is_dirty;
  update.can_undo = *can_undo;
  update.can_redo = *can_redo;
  update.can_cut = *can_cut;
  update.can_copy = *can_copy;
  update.can_paste = *can_paste;
  return finish(app, call, update);
}

}  // namespace

std::vector<CommandRow> menu_state_commands() {
  return {
      sync_command("set_menu_state", set_menu_state),
      sync_command("update_menu", update_menu),
  };
}

}  // namespace ornel::commands
