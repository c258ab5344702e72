#include "commands/menu_commands.h"

#include <cstdio>

#include "commands/args.h"
#include "core/strings.h"
#include "shell/desktop_env.h"
#include "shell/recents.h"
#include "shell/states.h"
#include "ui/host_menus.h"
#include "ui/menu_routing.h"

namespace ornel::commands {

namespace {

inline constexpr std::string_view kBlankDocumentId = "id del documento vuoto";

// An asynchronous command, so that a page's shortcut never holds up the dispatch; the
// routing does its window work on the main thread and reports nothing.
Task<host::IpcResult> run_menu_command(host::App& app, host::Invocation call) {
  const Args args(call);
  auto id = args.text("id");
  if (!id) co_return fail(id.error());
  handle_menu_command(app, call.label, *id);
  co_return reply();
}

host::IpcResult add_recent_document(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto id = args.text("id");
  if (!id) return fail(id.error());
  auto name = args.text("name");
  if (!name) return fail(name.error());
  if (trim_unicode(*id).empty()) return fail(std::string(kBlankDocumentId));
  RecentDocument entry{RecentKind::Ornel, *id, name->empty() ? "document.pdf" : *name};
  remember_recent(app.state<Recents>(), desktop_data_dir(), std::move(entry),
                  [&app] { rebuild_menus(app); });
  return reply();
}

host::IpcResult debug_log(host::App&, const host::Invocation& call) {
  const Args args(call);
  auto message = args.text("message");
  if (!message) return fail(message.error());
  // One write, so the page's line does not mix with the program's own.
  const std::string line = "[WEBVIEW] " + *message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return reply();
}

}  // namespace

std::vector<CommandRow> menu_commands() {
  return {
      async_command("run_menu_command", run_menu_command),
      sync_command("add_recent_document", add_recent_document),
      sync_command("debug_log", debug_log),
  };
}

}  // namespace ornel::commands
