// Shows the open-PDF dialog: built with the fixed settings, answered on the main thread without
// blocking the event loop, the chosen file handed to the window operations.
#pragma once

#include <optional>
#include <string>

#include "host/app.h"
#include "ui/menu_open_pdf.h"

namespace ornel {

// One existing PDF, titled "Apri un documento PDF", filter "Documenti PDF" (pdf), no owner.
host::FileDialog open_pdf_dialog_settings();

// Callable from any thread; returns before the user has chosen. With a target window the file
// goes there, else into a new editor window.
void show_open_pdf_dialog(host::App& app, std::optional<std::string> target,
                          OpenPdfActions actions);

}  // namespace ornel
