#include "ui/menu_open_pdf.h"

#include "core/log.h"
#include "shell/editor_window.h"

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

void show_open_pdf_dialog(host::App& app, std::optional<std::string> target) {
  host::FileDialog dialog;
  dialog.title = std::string(kOpenPdfDialogTitle);
  dialog.filters.push_back(
      {std::string(kOpenPdfFilterName), {std::string(kOpenPdfFilterExtension)}});
  app.pick_files(std::move(dialog), [&app, target = std::move(target)](
                                        std::optional<std::vector<std::filesystem::path>> chosen) {
    OpenPdfActions actions;
    actions.open_path_in_window = [&app](const std::string& label,
                                         const std::filesystem::path& path) {
      return open_path_in_window(app, label, path);
    };
    actions.open_editor_window = [&app](const std::filesystem::path& path) {
      return open_editor_window(app, path);
    };
    std::optional<std::filesystem::path> first;
    if (chosen && !chosen->empty()) first = chosen->front();
    on_open_dialog_result(target, first, actions);
  });
}

}  // namespace ornel
