// The side-panel report of a page: the check marks of the window's panel items, and, when
// the layout is remembered, pannelli.json.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "shell/settings.h"
#include "shell/states.h"

namespace ornel {

// Applies a window's menu flags to its native items; an error text when an item cannot change.
using ApplyMenuState = std::function<std::expected<void, std::string>(const WindowMenu&)>;

[[nodiscard]] std::expected<void, std::string> apply_panel_report(
    const DataDir& dir, const std::string& label, Menus& menus, std::optional<bool> left,
    std::optional<bool> right, bool save, const ApplyMenuState& apply_menu_state);

}  // namespace ornel
