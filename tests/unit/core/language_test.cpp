/*
 * Checks how language tags are parsed and chosen, and how languages are presented. A tag is
 * trimmed and read case-insensitively, with "_" or "-" before a region or encoding, and anything
 * unrecognised maps to kNoLanguage. Detection uses an explicit tag when it parses and otherwise
 * the first parsable preference, falling back to English.
 */
#include "core/language.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

TEST(Language, ParseTag) {
  struct Case {
    const char* tag;
    LanguageIndex index;
  };
  const Case cases[] = {{" it_IT ", kItalian}, {"DE-at", kGerman}, {"es", kSpanish},
                        {"fr_FR.UTF-8", kFrench}, {"italian", kNoLanguage}, {"e", kNoLanguage},
                        {"", kNoLanguage},        {"C", kNoLanguage},      {"pt-BR", kNoLanguage}};
  for (const auto& c : cases) EXPECT_EQ(parse_language_tag(c.tag), c.index) << c.tag;
}

TEST(Language, Detection) {
  using Prefs = std::vector<std::string>;
  EXPECT_EQ(detect_language_from(std::string("DE-at"), Prefs{"it"}), kGerman);
  EXPECT_EQ(detect_language_from(std::string("pt-BR"), Prefs{"fr_FR"}), kFrench);
  EXPECT_EQ(detect_language_from(std::nullopt, Prefs{"pt_BR", "es_ES", "en_US"}), kSpanish);
  EXPECT_EQ(detect_language_from(std::nullopt, Prefs{"pt_BR"}), kEnglish);
  // Empty, malformed and "C" entries are skipped until a preference parses.
  EXPECT_EQ(detect_language_from(std::nullopt, Prefs{"", "\xFF", "C", "de"}), kGerman);
}

TEST(Language, ChoiceCodes) {
  EXPECT_EQ(editor_language_choice_for("fr"), 3);
  EXPECT_EQ(editor_language_choice_for("auto"), 0);
  EXPECT_EQ(editor_language_choice_for("zz"), 0);
}

TEST(Language, Presentation) {
  EXPECT_EQ(language_display_name("fr"), "Français");
  EXPECT_EQ(language_display_name("auto"), "Automatica");
  for (const char* other : {"auto", "EN", ""}) {
    // "auto", an unknown code and the upper-case "EN" all fall back to the globe icon, so the flag
    // lookup is case-sensitive.
    EXPECT_NE(std::string(language_flag_svg(other)).find("class=\"globo\""), std::string::npos);
  }
  for (std::string_view code : kLanguageCodes) {
    const std::string svg(language_flag_svg(code));
    EXPECT_EQ(svg.find("globo"), std::string::npos);
    EXPECT_NE(svg.find("aria-hidden=\"true\""), std::string::npos);
  }
}

}  // namespace
}  // namespace ornel
