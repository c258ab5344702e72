/*
 * Checks the HTML of the about page, which is produced as plain strings. It covers each language's
 * filled template, the detail rows built from the editor's values, escaping of every value, the
 * release-notes parser, the check box, the duplicated module rail and the embedded icon. Through
 * the desktop fixture it also covers the local page handler, which reads those values from a query
 * string and from the saved switch. Most tests search the output for exact markup fragments, so
 * changing attribute order or spacing in the page breaks them.
 */
#include "ui/about_page.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "ui/local_page_handler.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

// Restarts the search one character past each hit, so overlapping matches are counted too: "aa" in
// "aaa" counts 2.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + 1))
    ++n;
  return n;
}

// Default values are passed, so no detail list may appear, while the notes section and both module
// rails must.
TEST(AboutPage, EveryLanguageFillsEveryPlaceholder) {
  struct Case {
    LanguageIndex language;
    std::string_view lang, title, version_line, notes_heading, close, never;
  };
  const Case cases[] = {
      {kItalian, "it", "Informazioni su Ornel PDF", "Versione 1.1.55",
       "Novità di questa versione 1.1.55", "Chiudi",
       "Non aprire più questa finestra dopo gli aggiornamenti"},
      {kEnglish, "en", "About Ornel PDF", "Version 1.1.55", "What's new in this version 1.1.55",
       "Close", "Don’t open this window after updates"},
      {kFrench, "fr", "À propos d’Ornel PDF", "Version 1.1.55",
       "Nouveautés de cette version 1.1.55", "Fermer",
       "Ne plus ouvrir cette fenêtre après les mises à jour"},
      {kGerman, "de", "Über Ornel PDF", "Version 1.1.55", "Neu in dieser Version 1.1.55",
       "Schließen", "Dieses Fenster nach Updates nicht mehr öffnen"},
      {kSpanish, "es", "Acerca de Ornel PDF", "Versión 1.1.55", "Novedades de esta versión 1.1.55",
       "Cerrar", "No volver a abrir esta ventana tras las actualizaciones"},
  };
  for (const Case& c : cases) {
    const std::string page = about_html({}, c.language);
    SCOPED_TRACE(std::string(c.lang));
    EXPECT_NE(page.find("<html lang=\"" + std::string(c.lang) + "\">"), std::string::npos);
    EXPECT_NE(page.find("<title>" + std::string(c.title) + "</title>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"versione\">" + std::string(c.version_line) + "</p>"),
              std::string::npos);
    EXPECT_NE(page.find(c.close), std::string::npos);
    EXPECT_NE(page.find(c.never), std::string::npos);
    // A leftover "%%" means the template kept a placeholder that this language did not fill.
    EXPECT_EQ(page.find("%%"), std::string::npos) << "a placeholder is left";
    // No details without values; the notes with their heading and version.
    EXPECT_EQ(page.find("class=\"dati\""), std::string::npos);
    EXPECT_NE(page.find("class=\"novita\""), std::string::npos);
    // The heading is built from the first line of each language's notes text with the program
    // version appended, as the parser test below shows.
    const std::string notes = release_notes_html(release_notes_text(c.language));
    EXPECT_NE(notes.find(std::string(c.notes_heading) + "</h2>"), std::string::npos) << notes;
    // Six modules, then the same six again for the endless rail.
    EXPECT_EQ(count(page, "class=\"modulo\""), 6u);
    EXPECT_EQ(count(page, "class=\"modulo doppio\""), 6u);
    // Any src starting with http would load over the network, and the page must carry its
    // resources inline.
    EXPECT_EQ(page.find("src=\"http"), std::string::npos) << "no external resource";
  }
}

// With build_time set, the Build row shows the time in a data-build-time span and the id after a
// middle dot, instead of the build name. With only an id, the id replaces the name. Empty values
// give no list at all.
TEST(AboutPage, DetailRowsFromTheEditorsValues) {
  struct Case {
    AboutPageValues values;
    std::string details;
  };
  const Case cases[] = {
      {{}, ""},
      {{.build = "b-7"}, "<dl class=\"dati\"><dt>Build</dt><dd>b-7</dd></dl>"},
      {{.build = "b-7", .build_time = "2026-01-02T03:04:05Z", .build_id = "abc"},
       "<dl class=\"dati\"><dt>Build</dt><dd><span data-build-time=\"2026-01-02T03:04:05Z\">"
       "2026-01-02T03:04:05Z</span> \u00b7 abc</dd></dl>"},
      {{.build = "b-7", .build_id = "abc"}, "<dl class=\"dati\"><dt>Build</dt><dd>abc</dd></dl>"},
      {{.version = "v42", .radaee = "3.1"},
       "<dl class=\"dati\"><dt>Cache version</dt><dd>v42</dd><dt>RadaeePDF "
       "Framework</dt><dd>3.1</dd></dl>"},
  };
  for (const Case& c : cases) EXPECT_EQ(about_details_html(c.values, kEnglish), c.details);
}

TEST(AboutPage, EveryValueFromTheAddressIsEscaped) {
  // One string with a tag, quotes and an ampersand goes into every field, so each output,
  // including the data-build-time attribute, must show it escaped.
  const std::string markup = "<img src=x onerror=\"alert(1)\">&";
  const AboutPageValues values{.build = markup,
                               .version = markup,
                               .radaee = markup,
                               .build_time = markup,
                               .build_id = markup,
                               .auto_open = true};
  const std::string page = about_html(values, kItalian);
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;"), std::string::npos);
  EXPECT_NE(page.find("data-build-time=\"&lt;img"), std::string::npos);
}

// A heading line with no items yields nothing. Otherwise the heading loses surrounding spaces and
// trailing colons and gains the version, bullet marks and CR are dropped, and item text is
// escaped.
TEST(AboutPage, ReleaseNotesHeadingItemsAndTheEmptyText) {
  EXPECT_EQ(release_notes_html(""), "");
  EXPECT_EQ(release_notes_html("Solo il titolo:\n\n"), "");
  const std::string html =
      release_notes_html("  Nouveautés :: \r\n\n •• Un <b>point</b>  \n• Deux\n");
  EXPECT_NE(html.find("Nouveautés 1.1.55</h2>"), std::string::npos) << html;
  EXPECT_NE(html.find("<ul><li>Un &lt;b&gt;point&lt;/b&gt;</li><li>Deux</li></ul>"),
            std::string::npos)
      << html;
}

// The box means not opening again, so it is checked exactly when auto_open is false.
TEST(AboutPage, TheCheckBoxShowsTheSwitchTurnedOff) {
  EXPECT_NE(about_html({.auto_open = false}, kEnglish).find("id=\"mai\" checked>"),
            std::string::npos);
  EXPECT_NE(about_html({.auto_open = true}, kEnglish).find("id=\"mai\" >"), std::string::npos);
}

// The second copy of the rail repeats every button, so it is hidden from screen readers and taken
// out of tab order. Each module must also have an Italian site page.
TEST(AboutPage, DuplicateModuleButtonsAreHiddenFromAssistiveTechnology) {
  const std::string normal = module_buttons_html(suite_modules(), false, kGerman);
  const std::string twin = module_buttons_html(suite_modules(), true, kGerman);
  EXPECT_EQ(normal.find("aria-hidden=\"true\" tabindex"), std::string::npos);
  EXPECT_EQ(count(twin, "aria-hidden=\"true\" tabindex=\"-1\""), suite_modules().size());
  EXPECT_NE(normal.find("data-open=\"firma\" title=\"Rechtsgültige elektronische Signaturen\""),
            std::string::npos);
  for (const SuiteModule& m : suite_modules()) {
    EXPECT_TRUE(site_page_url(m.key, kItalian).has_value()) << m.key;
  }
}

// In the PNG layout, the signature letters are bytes 1 to 3, and the header chunk stores width and
// height as big-endian 32-bit values at offsets 16 and 20, so at least 24 bytes are needed.
TEST(AboutPage, TheIconIsA256PixelPng) {
  const auto png = base64_decode(about_icon_base64());
  ASSERT_TRUE(png.has_value());
  ASSERT_GT(png->size(), 24u);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{(*png)[at]} << 24) | (std::uint32_t{(*png)[at + 1]} << 16) |
           (std::uint32_t{(*png)[at + 2]} << 8) | std::uint32_t{(*png)[at + 3]};
  };
  EXPECT_EQ(be32(16), 256u);
  EXPECT_EQ(be32(20), 256u);
}

class AboutPageServed : public testing::DesktopTest {};

TEST_F(AboutPageServed, ThePageHandlerReadsTheQueryAndTheSwitch) {
  // The saved switch sits under the app identifier, and with autoOpen false the box must come out
  // checked.
  m_dir.write("config/" + app_context().identifier + "/informazioni.json", "{\"autoOpen\": false}");
  testing::FakeHost& host = make_host();
  host::SchemeRequest request;
  request.path = "/informazioni";
  // Values are form-decoded and then escaped again: %3C and %3E become < and >, which end as &lt;
  // and &gt;. A + becomes a space, so the id shows as "id 9" in the Build row.
  request.query = "build=b%2B1&version=v%3C1%3E&buildId=id+9";
  const auto response = local_page_handler(host, request);
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("<dd>v&lt;1&gt;</dd>"), std::string::npos);
  EXPECT_NE(response.body.find("<dt>Build</dt><dd>id 9</dd>"), std::string::npos);
  EXPECT_NE(response.body.find("id=\"mai\" checked>"), std::string::npos);
}

}  // namespace
}  // namespace ornel
