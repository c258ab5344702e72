// The preferences page ("preferenze"): the Italian master template localized, then filled
// with its 25 arguments built from the settings of the moment. Inserted values are escaped
// and never taken for texts to translate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/language.h"
#include "host/app.h"
#include "shell/desktop_hooks.h"
#include "shell/settings.h"
#include "ui/mcp_settings_panel.h"

namespace ornel {

struct PreferencesInputs {
  std::optional<std::string> editor_language;
  bool about_auto_open = true;
  bool updates_apply = false;
  bool check_updates = true;
  bool remember_layout = true;
  bool tutorial_answered = false;
  DefaultPdfState default_pdf;
  std::optional<OpenZoom> open_zoom;  // none: the last choice
  bool notify = true;
  bool background = true;
  std::vector<std::filesystem::path> watched;
  std::size_t recents = 0;
  std::optional<std::uint64_t> highlight;
  std::string version;
  McpPanelInputs mcp;
};

// The 178-byte script that closes the window on an Escape nobody else took.
extern const std::string_view CLOSE_ON_ESCAPE_JS;

// The received-PDF switches and watched folders of "ricevuti.json" (both switches on and
// the Downloads folder when nothing is saved).
void read_received_view(const DataDir& dir, PreferencesInputs& inputs);

PreferencesInputs read_preferences_inputs(host::App& app);
std::string preferences_page_html(const PreferencesInputs& inputs, LanguageIndex language);

}  // namespace ornel
