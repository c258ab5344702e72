/*
 * Checks how site_page_url turns a page key and a UI language into an address, and which keys have
 * none. Keys must match exactly, so unknown, empty or upper-case keys give nothing. "terms" also
 * gives nothing here, because its single address comes from terms_page_url instead.
 */
#include "ui/site_pages.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

TEST(SitePages, AddressesByKeyAndLanguage) {
  struct Case {
    std::string_view key;
    LanguageIndex language;
    std::optional<std::string> url;
  };
  // Languages without a page of their own fall back to the English path: German for "site" and
  // French for "firma". "privacy" is the exception, with separate German and Spanish pages.
  const Case cases[] = {
      {"app", kGerman, "https://pdf.ornel.it/"},
      {"site", kItalian, "https://www.ornel.it/"},
      {"site", kGerman, "https://www.ornel.it/en/"},
      {"privacy", kItalian, "https://www.ornel.it/ornel-privacy/"},
      {"privacy", kGerman, "https://www.ornel.it/de/ornel-privacy/"},
      {"privacy", kSpanish, "https://www.ornel.it/es/ornel-privacy/"},
      {"firma", kItalian, "https://www.ornel.it/ornel-firma/"},
      {"firma", kFrench, "https://www.ornel.it/en/ornel-sign/"},
      {"scan", kEnglish, "https://www.ornel.it/en/ornel-scan/"},
      {"terms", kItalian, std::nullopt},
      {"foo", kItalian, std::nullopt},
      {"", kItalian, std::nullopt},
      {"SITE", kItalian, std::nullopt},
  };
  // Printing the key names the failing case, since every case shares this one line.
  for (const Case& c : cases) EXPECT_EQ(site_page_url(c.key, c.language), c.url) << c.key;
  EXPECT_EQ(terms_page_url(), "https://www.ornel.it/ornel-tc");
  EXPECT_EQ(suite_modules().size(), 6u);
}

}  // namespace
}  // namespace ornel
