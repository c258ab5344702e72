/*
 * Keeps the fixed list of desktop command names with the kind of each, and a table that registers
 * handlers and answers invocations. add checks a row's name, its handler of the matching kind, the
 * allowed list of a restricted table and duplicates, then inserts it so the entries stay sorted by
 * name. find looks a name up by binary search over that order. handle runs a synchronous handler
 * inline and replies at once, or spawns a coroutine that replies when the asynchronous handler
 * finishes. In both paths a std::exception thrown by a handler is logged and becomes the failure
 * text.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <exception>

#include "core/log.h"

namespace ornel::commands {

namespace {

// Lookups in this list are linear scans (desktop_command_spec and the restricted table's find_if),
// so its order does not matter. A name listed here but never registered by a family is answered as
// unknown, because handle only sees registered entries.
constexpr auto kDesktopCommandList = std::to_array<CommandSpec>({
    {"report_build", Runs::Sync},
    {"report_editor_version", Runs::Sync},
    {"report_offline_copy", Runs::Sync},
    {"connectivity_state", Runs::Sync},
    {"is_desktop_shell", Runs::Sync},
    {"get_file_icon", Runs::Async},
    {"get_file_thumbnail", Runs::Async},
    {"preview_file", Runs::Async},
    {"open_file_path", Runs::Sync},
    {"take_pending_open_path", Runs::Sync},
    {"load_open_file", Runs::Sync},
    {"get_thumbnail_logging", Runs::Sync},
    {"set_thumbnail_logging", Runs::Sync},
    {"save_file_path", Runs::Sync},
    {"save_file_as", Runs::Sync},
    {"close_window", Runs::Sync},
    {"open_pdf_dialog", Runs::Sync},
    {"set_window_title", Runs::Sync},
    {"set_menu_state", Runs::Sync},
    {"set_close_guard", Runs::Sync},
    {"set_handled_commands", Runs::Sync},
    {"set_signed_in", Runs::Sync},
    {"set_text_focus", Runs::Sync},
    {"panel_preferences", Runs::Sync},
    {"report_panels", Runs::Sync},
    {"report_zoom", Runs::Sync},
    {"set_open_zoom", Runs::Sync},
    {"zoom_on_open", Runs::Sync},
    {"editor_language", Runs::Sync},
    {"set_editor_language", Runs::Sync},
    {"app_update_offer", Runs::Sync},
    {"tutorials_offer", Runs::Sync},
    {"tutorials_offer_answer", Runs::Async},
    {"install_app_update", Runs::Async},
    {"about_open", Runs::Async},
    {"set_about_auto_open", Runs::Sync},
    {"open_received_pdf", Runs::Async},
    {"set_received_pdf_notify", Runs::Sync},
    {"set_received_background", Runs::Sync},
    {"received_add_folder", Runs::Async},
    {"received_remove_folder", Runs::Sync},
    {"clear_recent_documents", Runs::Sync},
    {"set_check_updates", Runs::Sync},
    {"check_app_update_now", Runs::Async},
    {"set_remember_layout", Runs::Sync},
    {"reset_layout", Runs::Sync},
    {"open_tutorials_window", Runs::Async},
    {"tutorials_notice_reset", Runs::Sync},
    {"open_download", Runs::Sync},
    {"reveal_download", Runs::Sync},
    {"open_external", Runs::Sync},
    {"support_manifest", Runs::Async},
    {"report_to_shell", Runs::Sync},
    {"support_account", Runs::Async},
    {"support_send", Runs::Async},
    {"retry_editor", Runs::Async},
    {"request_reset", Runs::Sync},
    {"run_menu_command", Runs::Async},
    {"get_default_pdf_status", Runs::Sync},
    {"request_default_pdf", Runs::Async},
    {"add_recent_document", Runs::Sync},
    {"debug_log", Runs::Sync},
    {"update_menu", Runs::Sync},
    {"mcp_live_ready", Runs::Sync},
    {"mcp_live_read_input", Runs::Sync},
    {"mcp_live_write_output", Runs::Sync},
    {"mcp_live_progress", Runs::Sync},
    {"mcp_live_reply", Runs::Sync},
    {"mcp_console_read", Runs::Sync},
    {"mcp_console_clear", Runs::Sync},
    {"mcp_set_enabled", Runs::Sync},
    {"mcp_add_folder", Runs::Async},
    {"mcp_remove_folder", Runs::Sync},
    {"mcp_connect_client", Runs::Sync},
    {"mcp_disconnect_client", Runs::Sync},
    {"mcp_config_snippet", Runs::Sync},
    {"mcp_open_console", Runs::Async},
    {"mcp_console_status", Runs::Sync},
    {"mcp_open_preferences", Runs::Async},
});

}  // namespace

// The span points at an array with static storage, so it stays valid for the whole run.
const std::span<const CommandSpec> kDesktopCommands{kDesktopCommandList};

// The first spec whose name equals the argument byte for byte wins. For example, "preview_file"
// yields Runs::Async, while "Preview_File" yields none.
std::optional<CommandSpec> desktop_command_spec(std::string_view name) {
  for (const CommandSpec& spec : kDesktopCommands) {
    if (spec.name == name) return spec;
  }
  return std::nullopt;
}

// The row's name is only a view, so it is copied into an owned string; the entry keeps that copy,
// and the comparisons below use it.
std::expected<void, std::string> CommandTable::add(CommandRow row) {
  const std::string name(row.name);
  if (name.empty()) return std::unexpected(std::string("a command row has no name"));
  // Only the handler that matches `runs` counts. A Sync row that carries just an async handler is
  // rejected here, even though it has a callable.
  if ((row.runs == Runs::Sync && !row.sync) || (row.runs == Runs::Async && !row.async))
    return std::unexpected("command " + name + " has no handler");
  // Only tables made by restricted_to check this; an unrestricted table accepts any non-empty
  // name.
  if (m_allowed) {
    const auto it = std::find_if(m_allowed->begin(), m_allowed->end(),
                                 [&](const CommandSpec& s) { return s.name == name; });
    if (it == m_allowed->end())
      return std::unexpected("command " + name + " is not a command of this table");
    // For example, registering "preview_file" as Sync in the desktop table fails with "command
    // preview_file runs asynchronously in this table".
    if (it->runs != row.runs)
      return std::unexpected("command " + name + " runs " +
                             (it->runs == Runs::Sync ? "synchronously" : "asynchronously") +
                             " in this table");
  }
  // Inserting at the lower bound keeps m_entries sorted, which find relies on. Each insert shifts
  // the later entries.
  const auto pos =
      std::lower_bound(m_entries.begin(), m_entries.end(), name,
                       [](const Entry& e, const std::string& n) { return e.name < n; });
  // Every check comes before the insert, so a rejected row leaves the table unchanged.
  if (pos != m_entries.end() && pos->name == name)
    return std::unexpected("command " + name + " is defined twice");
  m_entries.insert(pos, Entry{name, row.runs, std::move(row.sync), std::move(row.async)});
  return {};
}

// Rows before the failing one stay registered. The returned error is that of the first row that
// fails.
std::expected<void, std::string> CommandTable::add_rows(std::span<const CommandRow> rows) {
  for (const CommandRow& row : rows) {
    // add takes its row by value, so each row of the span is copied, handlers included, and the
    // span itself is left unchanged.
    if (auto added = add(row); !added) return added;
  }
  return {};
}

// The error text is dropped; the caller learns only whether the row was registered.
bool CommandTable::add_sync(std::string_view name, SyncCommand command) {
  return add(sync_command(name, std::move(command))).has_value();
}

bool CommandTable::add_async(std::string_view name, AsyncCommand command) {
  return add(async_command(name, std::move(command))).has_value();
}

// A static factory, since m_allowed can be set only from inside the class. The specs are moved
// into the new table.
CommandTable CommandTable::restricted_to(std::vector<CommandSpec> specs) {
  CommandTable table;
  table.m_allowed = std::move(specs);
  return table;
}

// The names come out in sorted order, because m_entries is kept sorted.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const Entry& e : m_entries) out.push_back(e.name);
  return out;
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  // Exact, byte for byte: no trimming, no case folding, no allocation.
  const auto pos = std::lower_bound(m_entries.begin(), m_entries.end(), name,
                                    [](const Entry& e, std::string_view n) { return e.name < n; });
  // lower_bound gives the first entry not less than the name, so equality has to be checked. For
  // example, "mcp_add" lands on "mcp_add_folder", which does not match, so find returns null.
  if (pos == m_entries.end() || pos->name != name) return nullptr;
  return &*pos;
}

namespace {

// The call and the responder are taken by value, so they live in the coroutine frame after handle
// has returned. The name is copied before the call is moved into the command, so the log line can
// still use it.
Task<void> run_async(AsyncCommand command, host::App& app, host::Invocation call,
                     host::Responder responder) {
  const std::string name = call.command;
  host::IpcResult result;
  // Only exceptions derived from std::exception are caught; their what() text becomes the failure
  // sent to the page.
  try {
    result = co_await command(app, std::move(call));
  } catch (const std::exception& e) {
    log_fmt("comando {}: {}", name, e.what());
    result = std::unexpected(std::string(e.what()));
  }
  // Exactly one response is sent, whether the command returned or threw.
  responder.respond(std::move(result));
}

}  // namespace

// On the sync path the handler gets request.call by reference and may take its body. On the async
// path both the call and the responder are moved out, leaving the request moved-from. A false
// return means the name is unknown, and nothing in the request has been touched.
bool CommandTable::handle(host::App& app, host::InvokeRequest& request) const {
  const Entry* entry = find(request.call.command);
  if (entry == nullptr) return false;
  if (entry->runs == Runs::Sync) {
    host::IpcResult result;
    try {
      result = entry->sync(app, request.call);
    } catch (const std::exception& e) {
      log_fmt("comando {}: {}", request.call.command, e.what());
      result = std::unexpected(std::string(e.what()));
    }
    request.responder.respond(std::move(result));
    return true;
  }
  // handle returns true at once; the reply comes later from the spawned task.
  app.runtime().spawn(
      run_async(entry->async, app, std::move(request.call), std::move(request.responder)));
  return true;
}

// The shared_ptr is captured by value, so the table lives as long as any copy of the handler.
host::CommandHandler make_invoke_handler(std::shared_ptr<const CommandTable> table) {
  return [table = std::move(table)](host::App& app, host::InvokeRequest& request) {
    return table->handle(app, request);
  };
}

// The window is looked up by the call's label. If no window has that label, the result is the
// error text.
std::expected<host::WindowPtr, std::string> calling_window(host::App& app,
                                                           const host::Invocation& call) {
  if (host::WindowPtr window = app.window(call.label)) return window;
  return std::unexpected("command " + call.command +
                         " was not sent by the main webview of a window");
}

}  // namespace ornel::commands
