/*
 * Opens the PDF file picker with its fixed settings, then passes the first chosen file (or none)
 * to on_open_dialog_result together with the target window and actions.
 */
#include "ui/open_pdf_dialog.h"

namespace ornel {

host::FileDialog open_pdf_dialog_settings() {
  host::FileDialog dialog;
  dialog.title = std::string(kOpenPdfDialogTitle);
  dialog.filters = {
      host::FileFilter{std::string(kOpenPdfFilterName), {std::string(kOpenPdfFilterExtension)}}};
  return dialog;
}

void show_open_pdf_dialog(host::App& app, std::optional<std::string> target,
                          OpenPdfActions actions) {
  app.pick_files(open_pdf_dialog_settings(),
                 [target = std::move(target), actions = std::move(actions)](
                     std::optional<std::vector<std::filesystem::path>> chosen) {
                   std::optional<std::filesystem::path> first;
                   // A cancelled dialog and an empty selection both give an empty path; any files
                   // after the first are ignored.
                   if (chosen && !chosen->empty()) first = chosen->front();
                   on_open_dialog_result(target, first, actions);
                 });
}

}  // namespace ornel
