// Hands a menu command to the page of an editor window: the DOM event
// "ornel-desktop-command" whose detail is the command id.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "host/window.h"

namespace ornel {

std::string desktop_command_script(std::string_view id);
[[nodiscard]] std::expected<void, std::string> dispatch_desktop_command(host::Window& window,
                                                                        std::string_view id);

}  // namespace ornel
