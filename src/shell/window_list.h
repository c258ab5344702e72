// The open editor windows in their fixed order (by window number).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ornel {

inline constexpr std::string_view kEditorLabelPrefix = "editor-";

struct EditorWindowInfo {
  std::string label;
  std::string title;
  bool operator==(const EditorWindowInfo&) const = default;
};

bool is_editor_label(std::string_view label);

// The number after "editor-" ("+" allowed), or none when it is not an unsigned 64-bit decimal.
std::optional<std::uint64_t> editor_window_number(std::string_view label);

// Keeps editor windows and sorts them stably by number; unnumbered ones go last.
std::vector<EditorWindowInfo> collect_editor_windows(std::vector<EditorWindowInfo> windows);

}  // namespace ornel
