/*
 * Decides the UI language and serves the five-language text tables. The environment is read once
 * per process into a cached Detected value. ui_language then lets the editor choice kept in
 * g_choice override it, unless ORNEL_LANG was set at all, even to an unknown tag. The choice is an
 * atomic byte, so it can be read and set from any thread without a lock. parse_language_tag and
 * detect_language_from work on the text they are given, not on the process environment.
 */
#include "core/language.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/strings.h"

namespace ornel {
namespace {

// The editor language choice: 0 means automatic, 1..5 a language index plus one. Relaxed order is
// used because no other data is published through this byte.
std::atomic<std::uint8_t> g_choice{0};

// A copy of the variable's value, or none when it is unset; a variable set to the empty string
// still counts as present.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

struct Detected {
  // True whenever ORNEL_LANG is set, even to an empty or unknown tag; ui_language then ignores the
  // saved choice.
  bool ornel_lang_present = false;
  LanguageIndex index = kEnglish;
};

const Detected& detected() {
  // The function-local static is initialised once, and the language makes that initialisation
  // thread-safe. Later changes to the environment are therefore never seen.
  static const Detected value = [] {
    Detected d;
    const auto ornel_lang = env_text("ORNEL_LANG");
    d.ornel_lang_present = ornel_lang.has_value();
    const auto preferred = preferred_languages_from_environment();
    d.index = detect_language_from(ornel_lang, preferred);
    return d;
  }();
  return value;
}

}  // namespace

std::string_view localized(const Localized& texts) { return localized(texts, ui_language()); }

std::string_view localized(const Localized& texts, LanguageIndex language) {
  // An index out of range, such as kNoLanguage (5), falls back to the English entry.
  return texts[language < texts.size() ? language : kEnglish];
}

std::string_view ui_language_code() { return kLanguageCodes[ui_language()]; }

LanguageIndex ui_language() {
  const Detected& d = detected();
  if (!d.ornel_lang_present) {
    const std::uint8_t choice = g_choice.load(std::memory_order_relaxed);
    // A choice of 3 gives index 2 (French). A choice of 0 falls through to the detected language.
    if (choice >= 1 && choice <= 5) return static_cast<LanguageIndex>(choice - 1);
  }
  return d.index;
}

LanguageIndex parse_language_tag(std::string_view tag) {
  // Example: " en_GB.UTF-8" is trimmed and lowered to "en_gb.utf-8", cut at "_" to "en", and gives
  // kEnglish (1). Tags such as "C" or "POSIX" match nothing.
  std::string lower = to_lower_ascii(trim_unicode(tag));
  const std::size_t cut = lower.find_first_of("-_");
  if (cut != std::string::npos) lower.resize(cut);
  for (std::size_t i = 0; i < kLanguageCodes.size(); ++i) {
    if (lower == kLanguageCodes[i]) return static_cast<LanguageIndex>(i);
  }
  return kNoLanguage;
}

LanguageIndex detect_language_from(const std::optional<std::string>& ornel_lang,
                                   std::span<const std::string> preferred) {
  // A value that is not valid UTF-8 is treated as absent, so detection falls through to the
  // preferred list.
  if (ornel_lang && is_valid_utf8(*ornel_lang)) {
    const LanguageIndex i = parse_language_tag(*ornel_lang);
    if (i != kNoLanguage) return i;
  }
  for (const std::string& name : preferred) {
    // Empty entries come from LANGUAGE values such as "fr::de". The first entry that names one of
    // the five languages wins.
    if (name.empty() || !is_valid_utf8(name)) continue;
    const LanguageIndex i = parse_language_tag(name);
    if (i != kNoLanguage) return i;
  }
  return kEnglish;
}

std::vector<std::string> preferred_languages_from_environment() {
  std::vector<std::string> names;
  // The entries of LANGUAGE come first, in order, ahead of LC_ALL, LC_MESSAGES and LANG; each of
  // those is added only when it is set.
  if (const auto language = env_text("LANGUAGE")) {
    for (const std::string_view part : split(*language, ':')) names.emplace_back(part);
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = env_text(var)) names.push_back(std::move(*v));
  }
  return names;
}

std::uint8_t editor_language_choice() { return g_choice.load(std::memory_order_relaxed); }

void set_editor_language_choice(std::uint8_t choice) {
  // Values above 5 are stored as 0, so g_choice only ever holds 0..5.
  g_choice.store(choice <= 5 ? choice : 0, std::memory_order_relaxed);
}

std::uint8_t editor_language_choice_for(std::string_view code) {
  const LanguageIndex i = parse_language_tag(code);
  // The index plus one, so "de" gives 4. "auto" and unknown codes parse to kNoLanguage and give 0.
  return i == kNoLanguage ? 0 : static_cast<std::uint8_t>(i + 1);
}

// Codes are compared exactly, so "IT" or "it-IT" get the globe.
std::string_view language_flag_svg(std::string_view code) {
  if (code == "it") {
    return R"(<svg viewBox="0 0 3 2" aria-hidden="true"><rect width="1" height="2" fill="#009246"/><rect x="1" width="1" height="2" fill="#fff"/><rect x="2" width="1" height="2" fill="#ce2b37"/></svg>)";
  }
  if (code == "en") {
    return R"(<svg viewBox="0 0 60 30" preserveAspectRatio="xMidYMid slice" aria-hidden="true"><rect width="60" height="30" fill="#012169"/><path d="M0,0 L60,30 M60,0 L0,30" stroke="#fff" stroke-width="6"/><path d="M0,0 L60,30 M60,0 L0,30" stroke="#c8102e" stroke-width="2"/><path d="M30,0 V30 M0,15 H60" stroke="#fff" stroke-width="10"/><path d="M30,0 V30 M0,15 H60" stroke="#c8102e" stroke-width="6"/></svg>)";
  }
  if (code == "fr") {
    return R"(<svg viewBox="0 0 3 2" aria-hidden="true"><rect width="1" height="2" fill="#0055a4"/><rect x="1" width="1" height="2" fill="#fff"/><rect x="2" width="1" height="2" fill="#ef4135"/></svg>)";
  }
  if (code == "de") {
    return R"(<svg viewBox="0 0 5 3" preserveAspectRatio="none" aria-hidden="true"><rect width="5" height="1" fill="#000"/><rect y="1" width="5" height="1" fill="#dd0000"/><rect y="2" width="5" height="1" fill="#ffce00"/></svg>)";
  }
  if (code == "es") {
    return R"(<svg viewBox="0 0 3 2" aria-hidden="true"><rect width="3" height="2" fill="#aa151b"/><rect y="0.5" width="3" height="1" fill="#f1bf00"/></svg>)";
  }
  return R"(<svg class="globo" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><circle cx="12" cy="12" r="10"/><path d="M12 2a15.3 15.3 0 0 1 0 20a15.3 15.3 0 0 1 0-20z"/><path d="M2 12h20"/></svg>)";
}

std::string_view language_display_name(std::string_view code) {
  if (code == "it") return "Italiano";
  if (code == "en") return "English";
  if (code == "fr") return "Français";
  if (code == "de") return "Deutsch";
  if (code == "es") return "Español";
  return "Automatica";
}

}  // namespace ornel
