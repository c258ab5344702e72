/*
 * Unit tests for the local page server and its HTML helpers; no host is involved. LocalPageServer
 * maps a request path to a LocalPage and calls the builder registered for it, falling back to
 * kMinimalPage. The other tests cover localize_page, the start and unreachable pages, placeholder
 * filling with JSON that cannot break out of a script, query parsing, and small HTML fragment
 * builders.
 */
#include "ui/local_pages.h"

#include <gtest/gtest.h>

namespace ornel {
namespace {

// Only two builders are registered, so a page matched without a builder and a path matching no
// page both return kMinimalPage.
TEST(LocalPages, DispatchBySubstringInTableOrder) {
  LocalPageServer server;
  server.set_builder(LocalPage::McpConsole, [](const LocalPageRequest&) { return std::string("console"); });
  server.set_builder(LocalPage::Preferences, [](const LocalPageRequest&) { return std::string("prefs"); });
  struct Case {
    const char* path;
    const char* query;
    std::string body;
  };
  // The console path also contains the preferences marker but yields the console body, so the
  // table is scanned in order with the console entry first. The query is never consulted, as the
  // last two rows show.
  const Case cases[] = {
      {"/", nullptr, std::string(kMinimalPage)},
      {"", nullptr, std::string(kMinimalPage)},
      {"/../../etc/passwd", nullptr, std::string(kMinimalPage)},
      {"/preferenze/console-mcp", nullptr, "console"},
      {"/preferenze", "console-mcp=1", "prefs"},
      {"/informazioni", "avvio=1", std::string(kMinimalPage)},  // no About builder yet
  };
  for (const auto& c : cases) {
    LocalPageRequest req{c.path, c.query ? std::optional<std::string>(c.query) : std::nullopt};
    const auto r = server.serve(req);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, kHtmlContentType);
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  // Matching is by substring, so the start marker in the middle of a path still selects Start.
  EXPECT_EQ(local_page_for_path("/x-avvio-y"), LocalPage::Start);
  // Pins the length of the minimal page; the host handler test expects the same 35-character
  // literal.
  EXPECT_EQ(kMinimalPage.size(), 35u);
}

TEST(LocalPages, FailingBuilderGivesAnEmptyAnswer) {
  LocalPageServer server;
  // A builder that throws yields status 200 with an empty content type and an empty body, not the
  // minimal page.
  server.set_builder(LocalPage::About, [](const LocalPageRequest&) -> std::string { throw std::runtime_error("x"); });
  const auto r = server.serve({"/informazioni", std::nullopt});
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.content_type.empty());
  EXPECT_TRUE(r.body.empty());
}

TEST(LocalPages, LocalizeLongestFirstAndOnlyFirstLang) {
  const Replacement rows[] = {
      {"Riprova", "Try again", "Réessayer", "Erneut versuchen", "Reintentar"},
      {"Ancora no. Riprova dopo.", "Not yet. Try later.", "fr", "de", "es"},
  };
  // The longer row contains the shorter row's source text, so it must be replaced first. Only the
  // html tag's lang is rewritten; the inner lang="it" stays.
  const std::string master = "<html lang=\"it\"><p lang=\"it\">Riprova</p><p>Ancora no. Riprova dopo.</p>";
  // The Italian column is the source text, so Italian leaves the page unchanged.
  EXPECT_EQ(localize_page(master, rows, kItalian), master);
  EXPECT_EQ(localize_page(master, rows, kEnglish),
            "<html lang=\"en\"><p lang=\"it\">Try again</p><p>Not yet. Try later.</p>");
}

TEST(LocalPages, StartAndUnreachablePagesInEnglish) {
  const std::string avvio = start_page_html(kItalian);
  EXPECT_NE(avvio.find("<div class=\"testo\">Download di Ornel PDF…</div>"), std::string::npos);
  EXPECT_EQ(avvio.find("<script"), std::string::npos);  // the start page calls nothing
  // German switches both the html lang attribute and the loading text.
  const std::string avvio_de = start_page_html(kGerman);
  EXPECT_NE(avvio_de.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(avvio_de.find(">Ornel PDF wird geladen…<"), std::string::npos);

  const std::string en = unreachable_page_html(kEnglish);
  EXPECT_NE(en.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(en.find("<h1>Ornel can’t be reached</h1>"), std::string::npos);
  EXPECT_NE(en.find("\"Still unreachable. Try again in a moment.\""), std::string::npos);
  EXPECT_NE(en.find(">Try again</span>"), std::string::npos);
  EXPECT_EQ(en.find("Riprova"), std::string::npos);
  EXPECT_NE(en.find("retry_editor"), std::string::npos);
  // The unreachable page is expected to contain CRLF line breaks.
  EXPECT_NE(en.find("\r\n"), std::string::npos);
}

TEST(LocalPages, PlaceholdersAndData) {
  // Texts in the data that would end the script early, or, after a comment opener and a
  // script start tag, keep the script's own end tag from ending it.
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"</script><script>alert(1)</script>", "<\\/script><script>alert(1)<\\/script>"},
      {"<!--<script>fattura.pdf", "\\u003c!--<script>fattura.pdf"},
      {"a <!-- b --> c </SCRIPT", "a \\u003c!-- b --> c <\\/SCRIPT"},
  };
  for (const Case& c : cases) {
    // Key z comes first, so the expected text shows that the data is written with its keys sorted.
    const Json data = {{"z", 1}, {"a", c.text}};
    // __LANG__, __TITLE__ and __DATI__ are replaced by the language code, the title and the
    // escaped data.
    const std::string page = fill_placeholder_template(
        "<html lang=\"__LANG__\"><title>__TITLE__</title><script>const D = __DATI__;</script>", "Console", data, "de");
    EXPECT_EQ(page, "<html lang=\"de\"><title>Console</title><script>const D = {\"a\":\"" + c.written +
                        "\",\"z\":1};</script>")
        << c.text;
    // The escaping keeps the JSON valid: parsing page_data_text returns the same data.
    EXPECT_EQ(Json::parse(page_data_text(data)), data) << c.text;
  }
}

TEST(LocalPages, QueryParam) {
  // A repeated key, a percent escape, a bare flag, plus signs in both key and value, and a key
  // that differs only in case.
  const LocalPageRequest req{"/assistenza", "source=editor%2D1&source=editor-2&flag&a+b=c+d&Source=x"};
  // The first occurrence wins and %2D is decoded; "Source" is a different key.
  EXPECT_EQ(query_param(req, "source"), "editor-1");
  // A key without '=' gives an empty value; a missing key or a missing query gives nullopt.
  EXPECT_EQ(query_param(req, "flag"), "");
  EXPECT_EQ(query_param(req, "a b"), "c d");
  EXPECT_EQ(query_param(req, "missing"), std::nullopt);
  EXPECT_EQ(query_param(LocalPageRequest{"/x", std::nullopt}, "source"), std::nullopt);
}

TEST(LocalPages, Fragments) {
  // Double quotes and < are escaped; single quotes are kept.
  EXPECT_EQ(escaped_fragment("ok", "a'b\"<"), "<span class=\"tag ok\">a'b&quot;&lt;</span>");
  // With an empty id argument, the note paragraph gets no id attribute.
  EXPECT_EQ(html_block("I", "L", "", "N", "C"),
            "\n  <div class=\"impostazione\">I<div class=\"testo\"><label>L</label><p class=\"nota\">N</p></div>C</div>");
  EXPECT_NE(html_block("", "", "nota-x", "", "").find("<p class=\"nota\" id=\"nota-x\">"), std::string::npos);
  EXPECT_TRUE(icon_span("", "<path/>").starts_with("<span class=\"ico \" aria-hidden=\"true\">"));

  // An uppercase code matches no entry, so the auto entry is selected; the lowercase code selects
  // its own entry.
  const std::string picker = language_picker_html(std::string("FR"));
  EXPECT_NE(picker.find("id=\"lingua-auto\" data-valore=\"auto\" aria-selected=\"true\""), std::string::npos);
  EXPECT_NE(language_picker_html(std::string("fr")).find("data-valore=\"fr\" aria-selected=\"true\""),
            std::string::npos);
  EXPECT_TRUE(picker.ends_with("</ul>\n    </div>"));
}

}  // namespace
}  // namespace ornel
