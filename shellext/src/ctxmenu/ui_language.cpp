/*
 * Reduces a locale or language name to one of the five title languages, and picks the user's name
 * from the environment on each call. Nothing is cached, so a changed environment takes effect at
 * the next request.
 */
#include "ctxmenu/ui_language.h"

#include <cstdlib>
#include <string>

namespace ornel::shellext {

TitleLanguage title_language_for(std::string_view name) {
  // The primary subtag ends at the first '_', '-', '.' or '@'; with none of them, npos keeps the
  // whole name. Example: "DE_ch.UTF-8" gives "DE", lowered to "de", German.
  const std::size_t end = name.find_first_of("_-.@");
  std::string primary(name.substr(0, end));
  for (char& c : primary) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (primary == "it") return TitleLanguage::Italian;
  if (primary == "fr") return TitleLanguage::French;
  if (primary == "de") return TitleLanguage::German;
  if (primary == "es") return TitleLanguage::Spanish;
  return TitleLanguage::English;
}

TitleLanguage user_title_language() {
  if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
    const std::string_view l(list);
    // Only the first entry of the colon-separated list counts; a leading colon leaves it empty and
    // falls through to the locale variables.
    const std::string_view first = l.substr(0, l.find(':'));
    if (!first.empty()) return title_language_for(first);
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(var); v != nullptr && *v != '\0') return title_language_for(v);
  }
  return TitleLanguage::English;
}

}  // namespace ornel::shellext
