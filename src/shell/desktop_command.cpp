#include "shell/desktop_command.h"

#include "core/json.h"

namespace ornel {

std::string desktop_command_script(std::string_view id) {
  // The id travels as a JSON string literal, so no text of it can end the script early.
  std::string literal = Json(std::string(id)).dump();
  std::string escaped;
  escaped.reserve(literal.size());
  for (char c : literal) {
    if (c == '<') {
      escaped += "\\u003c";
    } else {
      escaped += c;
    }
  }
  return "window.dispatchEvent(new CustomEvent(\"ornel-desktop-command\",{detail:" + escaped +
         "}));";
}

std::expected<void, std::string> dispatch_desktop_command(host::Window& window,
                                                          std::string_view id) {
  return window.eval_script(desktop_command_script(id));
}

}  // namespace ornel
