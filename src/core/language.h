// The UI language index, the five-language text tables and the editor language choice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ornel {

// 0 Italian, 1 English, 2 French, 3 German, 4 Spanish.
using LanguageIndex = std::uint8_t;
inline constexpr LanguageIndex kItalian = 0;
inline constexpr LanguageIndex kEnglish = 1;
inline constexpr LanguageIndex kFrench = 2;
inline constexpr LanguageIndex kGerman = 3;
inline constexpr LanguageIndex kSpanish = 4;
inline constexpr LanguageIndex kNoLanguage = 5;

inline constexpr std::array<std::string_view, 5> kLanguageCodes = {"it", "en", "fr", "de", "es"};

// A visible text in the five languages, in the order above.
using Localized = std::array<std::string_view, 5>;

// The entry of `texts` for the current UI language.
std::string_view localized(const Localized& texts);
std::string_view localized(const Localized& texts, LanguageIndex language);

// The code ("it", ...) of the current UI language.
std::string_view ui_language_code();

// The current UI language: ORNEL_LANG's presence disables the saved choice; otherwise the
// saved choice; otherwise the detected language (computed once per process).
LanguageIndex ui_language();

// Trims, lower-cases and keeps the part before "-" or "_": an index, or kNoLanguage.
LanguageIndex parse_language_tag(std::string_view tag);

// The detection rule without the process environment: ORNEL_LANG (when present), then the
// preferred languages in order, then English.
LanguageIndex detect_language_from(const std::optional<std::string>& ornel_lang,
                                   std::span<const std::string> preferred);

// The user's preferred languages from LANGUAGE (":"-separated), LC_ALL, LC_MESSAGES, LANG.
std::vector<std::string> preferred_languages_from_environment();

// The editor language choice: 0 automatic, 1..5 the language index plus one.
std::uint8_t editor_language_choice();
void set_editor_language_choice(std::uint8_t choice);
// The choice for a code read from lingua-editor.txt ("auto" and unknown texts give 0).
std::uint8_t editor_language_choice_for(std::string_view code);

// Inline SVG of the language's flag; a globe for any other code.
std::string_view language_flag_svg(std::string_view code);
// The language's own name; "Automatica" for any other code.
std::string_view language_display_name(std::string_view code);

}  // namespace ornel
