// The user's interface language for the menu titles, read at each request.
#pragma once

#include <cstddef>
#include <string_view>

namespace ornel::shellext {

// Title languages, in the order of the title tables: it, en, fr, de, es.
enum class TitleLanguage : std::size_t {
  Italian = 0,
  English = 1,
  French = 2,
  German = 3,
  Spanish = 4
};

// The primary language of a locale or language name ("de_CH.UTF-8", "fr", "pt-BR"): Italian,
// French, German and Spanish by name, every other language English.
TitleLanguage title_language_for(std::string_view name);

// The user's first preferred language: the first entry of LANGUAGE, else LC_ALL, LC_MESSAGES,
// LANG (the first one set and not empty).
TitleLanguage user_title_language();

}  // namespace ornel::shellext
