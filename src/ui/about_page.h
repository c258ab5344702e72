// The About page ("informazioni"): the program's version, what the editor reported, the
// release notes of this version and the links of the About window, in the UI language.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/language.h"
#include "ui/site_pages.h"

namespace ornel {

// What the page shows: the query values of its address and the "autoOpen" switch.
struct AboutPageValues {
  std::optional<std::string> build;
  std::optional<std::string> version;
  std::optional<std::string> radaee;
  std::optional<std::string> build_time;
  std::optional<std::string> build_id;
  bool auto_open = true;
};

// The About window's title in the language.
std::string_view about_title(LanguageIndex language);

// The whole page.
std::string about_html(const AboutPageValues& values, LanguageIndex language);

// The "dl.dati" block of the editor's version data, or "" without any row.
std::string about_details_html(const AboutPageValues& values, LanguageIndex language);

// The release-notes block from a notes text (a heading line, then one note per line with a
// leading "•"), or "" without any note.
std::string release_notes_html(std::string_view notes);
// This version's notes in the language.
std::string_view release_notes_text(LanguageIndex language);

// One list of module buttons; the duplicate list is hidden from assistive technology and
// left out of the tab order.
std::string module_buttons_html(std::span<const SuiteModule> modules, bool duplicate,
                                LanguageIndex language);

// The application icon as a 256 x 256 PNG in standard Base64 (made once from the window icon).
const std::string& about_icon_base64();

}  // namespace ornel
