// The open-PDF dialog of the File menu ("file.openLocal", "file.openNew") and of the page's
// open_pdf_dialog: its settings and what happens with the user's answer.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ornel {

// The same texts in every UI language.
inline constexpr std::string_view kOpenPdfDialogTitle = "Apri un documento PDF";
inline constexpr std::string_view kOpenPdfFilterName = "Documenti PDF";
inline constexpr std::string_view kOpenPdfFilterExtension = "pdf";

// What opening the chosen file needs of the window layer, on the dialog's thread.
struct OpenPdfActions {
  // Brings forward the window that holds the file, else loads it into the window `label`.
  std::function<std::expected<void, std::string>(const std::string& label,
                                                 const std::filesystem::path&)>
      open_path_in_window;
  // Opens the file in a new editor window (or brings forward the one that holds it).
  std::function<std::expected<std::string, std::string>(const std::filesystem::path&)>
      open_editor_window;
};

// The user's answer: none when cancelled. With a target window the file goes there, else
// into a new window; a failure is logged with the tag "file.openLocal".
void on_open_dialog_result(const std::optional<std::string>& target,
                           const std::optional<std::filesystem::path>& chosen,
                           const OpenPdfActions& actions);

}  // namespace ornel
