/*
 * Recognises editor windows by their label prefix and orders them by the number after it, which is
 * parsed with VersionParts.
 */
#include "shell/window_list.h"

#include <algorithm>
#include <limits>

#include "core/strings.h"

namespace ornel {

bool is_editor_label(std::string_view label) {
  return label.size() >= kEditorLabelPrefix.size() && label.starts_with(kEditorLabelPrefix);
}

std::optional<std::uint64_t> editor_window_number(std::string_view label) {
  if (!is_editor_label(label)) return std::nullopt;
  const std::string_view suffix = label.substr(kEditorLabelPrefix.size());
  // A suffix containing a dot has no number.
  if (suffix.find('.') != std::string_view::npos) return std::nullopt;
  VersionParts parts(suffix);
  auto n = parts.next();
  // Both a missing part and a failed parse give none; **n unwraps the nested optional.
  if (!n || !*n) return std::nullopt;
  return **n;
}

std::vector<EditorWindowInfo> collect_editor_windows(std::vector<EditorWindowInfo> windows) {
  std::erase_if(windows, [](const EditorWindowInfo& w) { return !is_editor_label(w.label); });
  // The stable sort keeps windows with equal keys, including every unnumbered one (key max), in
  // their input order.
  std::stable_sort(windows.begin(), windows.end(), [](const EditorWindowInfo& a, const EditorWindowInfo& b) {
    const auto ka = editor_window_number(a.label).value_or(std::numeric_limits<std::uint64_t>::max());
    const auto kb = editor_window_number(b.label).value_or(std::numeric_limits<std::uint64_t>::max());
    return ka < kb;
  });
  return windows;
}

}  // namespace ornel
