// The product's web-site pages that the About window links to: the web app, the site, the
// suite's modules and the legal pages, each by a target key and the UI language.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/language.h"

namespace ornel {

// The web app's home.
inline constexpr std::string_view kWebAppHome = "https://pdf.ornel.it/";

// One module of the suite as the About page's strip shows it.
struct SuiteModule {
  std::string_view key;   // the target key sent to about_open
  std::string_view name;  // the button's text
  Localized description;  // the button's tooltip
  std::string_view icon;  // inner elements of a 24 x 24 SVG icon
  std::string_view slug_italian;
  std::string_view slug_other;  // the page slug for the four other languages
};

// The six modules in the order the page shows them.
std::span<const SuiteModule> suite_modules();

// The site's base for the language: the base itself for Italian, else the base and "en/".
std::string site_base(LanguageIndex language);

// The address of a site page by target key ("app", "site", "privacy" or a module key); none
// for any other key ("terms" included: the About window opens it itself).
std::optional<std::string> site_page_url(std::string_view key, LanguageIndex language);

// The privacy page: under the base for Italian, else under the language code's folder.
std::string privacy_page_url(LanguageIndex language);

// The terms and conditions (no language part).
std::string terms_page_url();

}  // namespace ornel
