/*
 * Routes each IPC call from a page and serves the host's own plugin commands. dispatch applies the
 * access check first, then sends plugin-prefixed commands to serve_plugin_command and the rest to
 * the registered handler; anything unserved is rejected with the not-found text. Dialog commands
 * answer later through callbacks on the main thread, and each save-dialog answer is recorded per
 * window in a mutex-guarded list that chosen_in_save_dialog reads from any thread. The AppBuilder
 * setters fill an AppSpec that build hands to the backend.
 */
#include "host/app.h"

#include <algorithm>
#include <exception>

#include "core/log.h"
#include "host/links.h"

namespace ornel::host {
namespace {

// Reads the dialog plugin's "options" object; a missing or non-object value is empty.
const Json& options_of(const Json& body) {
  // A function-local static is initialised once, so a stable reference can be returned without
  // copying.
  static const Json empty = Json::object();
  if (!body.is_object()) return empty;
  const auto it = body.find("options");
  if (it == body.end() || !it->is_object()) return empty;
  return *it;
}

// Only string values count; a number or null under the key reads as missing.
std::optional<std::string> text_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only a JSON true gives true; the string "true" or the number 1 give false.
bool flag_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Calls options.find directly, which is sound because options_of always returns an object.
// Non-object filters are skipped, non-string extensions are dropped, and a filter without a name
// gets "".
FileDialog file_dialog_of(const Json& options, const std::string& label) {
  FileDialog dialog;
  dialog.title = text_of(options, "title").value_or("");
  if (auto path = text_of(options, "defaultPath")) dialog.default_path = *path;
  dialog.multiple = flag_of(options, "multiple");
  dialog.parent = label;
  if (const auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const Json& f : *it) {
      if (!f.is_object()) continue;
      FileFilter filter;
      filter.name = text_of(f, "name").value_or("");
      if (const auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
        for (const Json& e : *ext) {
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
        }
      }
      dialog.filters.push_back(std::move(filter));
    }
  }
  return dialog;
}

Json path_json(const std::filesystem::path& path) { return Json(path.string()); }

}  // namespace

// The access check runs before the plugin commands too, so a refusal also covers the host's own
// commands.
void App::dispatch(Invocation call, Responder responder) {
  if (m_spec.access_check) {
    if (auto refusal = m_spec.access_check(call.command, call.label, call.url)) {
      responder.reject(std::move(*refusal));
      return;
    }
  }
  // Plugin-prefixed commands never reach the handler; unserved ones are rejected inside
  // serve_plugin_command.
  if (call.command.starts_with(kPluginPrefix)) {
    serve_plugin_command(call, responder);
    return;
  }
  if (!m_spec.handler) {
    responder.reject(command_not_found_text(call.command));
    return;
  }
  // The name is copied because call is moved into the request, yet it is still needed for logging
  // and the not-found text.
  const std::string command = call.command;
  InvokeRequest request{std::move(call), std::move(responder)};
  bool handled = false;
  try {
    handled = m_spec.handler(*this, request);
  } catch (const std::exception& e) {
    log_fmt("comando {}: {}", command, e.what());
    request.responder.reject(e.what());
    return;
  }
  // A handler that returns false gets the same not-found rejection as when no handler is set; an
  // exception other than std::exception is not caught here.
  if (!handled) request.responder.reject(command_not_found_text(command));
}

void App::serve_plugin_command(Invocation& call, Responder& responder) {
  const std::string& cmd = call.command;
  const bool dialogs = m_spec.plugins_dialog;
  // A body that is not JSON is read as an empty object, so every key reads as missing.
  const Json* body = std::get_if<Json>(&call.body);
  static const Json empty = Json::object();
  const Json& args = body != nullptr ? *body : empty;

  if (dialogs && (cmd == kDialogOpenCommand || cmd == kDialogSaveCommand)) {
    const Json& options = options_of(args);
    FileDialog dialog = file_dialog_of(options, call.label);
    // The responder is moved behind a shared_ptr so the callback, stored in a std::function that
    // must be copyable, can share it until the dialog answers.
    auto shared = std::make_shared<Responder>(std::move(responder));
    if (cmd == kDialogSaveCommand) {
      // The lambda captures this, so the App must still exist when the dialog answers. The path is
      // recorded before the page is answered, so a check made after the reply already sees it.
      pick_save_path(std::move(dialog), [this, shared, label = call.label](
                                            std::optional<std::filesystem::path> path) {
        if (path) remember_save_choice(label, *path);
        shared->resolve(path ? path_json(*path) : Json(nullptr));
      });
    } else if (flag_of(options, "directory")) {
      pick_folder(std::move(dialog), [shared](std::optional<std::filesystem::path> path) {
        shared->resolve(path ? path_json(*path) : Json(nullptr));
      });
    } else {
      const bool multiple = dialog.multiple;
      pick_files(std::move(dialog),
                 [shared, multiple](std::optional<std::vector<std::filesystem::path>> paths) {
                   // Cancelling or an empty list gives null; single mode gives the first path as a
                   // string, while multiple mode gives an array even for one path.
                   if (!paths || paths->empty()) return shared->resolve(Json(nullptr));
                   if (!multiple) return shared->resolve(path_json(paths->front()));
                   Json list = Json::array();
                   for (const auto& p : *paths) list.push_back(path_json(p));
                   shared->resolve(std::move(list));
                 });
    }
    return;
  }
  if (dialogs && cmd == kDialogMessageCommand) {
    MessageDialog dialog;
    dialog.message = text_of(args, "message").value_or("");
    // The title defaults to the product name, and any kind other than "warning" or "error" becomes
    // Info.
    dialog.title = text_of(args, "title").value_or(identity().product_name);
    const std::string kind = text_of(args, "kind").value_or("info");
    dialog.kind = kind == "warning" ? MessageKind::Warning
                  : kind == "error" ? MessageKind::Error
                                    : MessageKind::Info;
    dialog.ok_label = text_of(args, "okLabel");
    dialog.parent = call.label;
    auto shared = std::make_shared<Responder>(std::move(responder));
    show_message(std::move(dialog), [shared](bool confirmed) { shared->resolve(Json(confirmed)); });
    return;
  }
  if (m_spec.plugins_shell && cmd == kShellOpenCommand) {
    const auto target = text_of(args, "path");
    // A missing or non-string "path" is rejected, and a link that openable_link refuses is never
    // opened; success resolves to null.
    if (!target) return responder.reject("invalid args `path` for command `open`: missing");
    const auto link = openable_link(*target);
    if (!link) return responder.reject("shell open: the link is not allowed");
    auto opened = open_with_default(*link);
    if (!opened) return responder.reject(opened.error());
    return responder.resolve(Json(nullptr));
  }
  // Every file-system command is refused, echoing the "path" argument or "" when it is absent.
  if (m_spec.plugins_fs && cmd.starts_with(kFsPluginPrefix)) {
    // The file-system plugin grants no path scope: every path is outside it.
    return responder.reject("forbidden path: " + text_of(args, "path").value_or(""));
  }
  // Served whatever plugins are enabled. The reply goes out before request_close, while the page
  // can still receive it, and the close result is ignored.
  if (cmd == kWindowCloseCommand) {
    // A page closes its own window only.
    WindowPtr own = window(call.label);
    if (!own) return responder.reject(std::string(kWindowGone));
    responder.resolve(Json(nullptr));
    auto closed = own->request_close();
    (void)closed;
    return;
  }
  // Reached as well by dialog, shell or fs commands whose plugin was not enabled.
  responder.reject(command_not_found_text(cmd));
}

namespace {
constexpr std::size_t kSaveChoicesPerWindow = 8;
}  // namespace

// The oldest entry is dropped when a ninth arrives, and a repeated path is stored again, so
// repeats can push older paths out.
void App::remember_save_choice(const std::string& label, const std::filesystem::path& path) {
  std::lock_guard lock(m_save_choices->mutex);
  auto& list = m_save_choices->by_window[label];
  list.push_back(path);
  if (list.size() > kSaveChoicesPerWindow) list.erase(list.begin());
}

// The mutex is mutable, so this const method can lock it; the std::less<> map is searched with the
// string_view without building a string.
bool App::chosen_in_save_dialog(std::string_view label, const std::filesystem::path& path) const {
  std::lock_guard lock(m_save_choices->mutex);
  const auto it = m_save_choices->by_window.find(label);
  if (it == m_save_choices->by_window.end()) return false;
  return std::find(it->second.begin(), it->second.end(), path) != it->second.end();
}

// Each setter replaces the earlier value and returns the builder for chaining; uri_scheme alone
// appends, keeping duplicates in order.
AppBuilder& AppBuilder::identity(AppIdentity identity) {
  m_spec.identity = std::move(identity);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  m_spec.handler = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::access_check(AccessCheck check) {
  m_spec.access_check = std::move(check);
  return *this;
}
AppBuilder& AppBuilder::uri_scheme(std::string scheme, SchemeHandler handler) {
  m_spec.schemes.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupStep step) {
  m_spec.setup = std::move(step);
  return *this;
}
AppBuilder& AppBuilder::single_instance(SecondInstanceHandler handler) {
  m_spec.single_instance = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::shell_plugin() {
  m_spec.plugins_shell = true;
  return *this;
}
AppBuilder& AppBuilder::dialog_plugin() {
  m_spec.plugins_dialog = true;
  return *this;
}
AppBuilder& AppBuilder::fs_plugin() {
  m_spec.plugins_fs = true;
  return *this;
}

// m_spec is moved into the backend, so the builder's spec is left in a moved-from state.
std::expected<std::unique_ptr<BuiltApp>, std::string> AppBuilder::build(Backend& backend) {
  return backend.build(std::move(m_spec));
}

}  // namespace ornel::host
