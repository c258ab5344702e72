/*
 * Handles the open-PDF dialog's answer: a cancel does nothing, a target window receives the file
 * through open_path_in_window, and otherwise open_editor_window opens a new window. An error from
 * either callback is logged under "file.openLocal".
 */
#include "ui/menu_open_pdf.h"

#include "core/log.h"

namespace ornel {

void on_open_dialog_result(const std::optional<std::string>& target,
                           const std::optional<std::filesystem::path>& chosen,
                           const OpenPdfActions& actions) {
  if (!chosen) return;
  std::optional<std::string> error;
  if (target) {
    if (auto opened = actions.open_path_in_window(*target, *chosen); !opened)
      error = opened.error();
  } else {
    if (auto opened = actions.open_editor_window(*chosen); !opened) error = opened.error();
  }
  if (error) log_menu_failure("file.openLocal", *error);
}

}  // namespace ornel
