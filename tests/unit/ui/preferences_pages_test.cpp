// The preferences page, its MCP panel and the MCP console page as the page server builds
// them: every language, the states of each row, and values that reach HTML or script
// escaped and never translated.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "ui/local_pages.h"
#include "ui/mcp_console_page.h"
#include "ui/preferences_page.h"

namespace ornel {
namespace {

namespace fs = std::filesystem;

// True when the page contains the text as a substring.
bool has(const std::string& page, std::string_view text) { return page.find(text) != std::string::npos; }

// Minimal inputs: one watched folder and a server command, with everything else left at its
// default.
PreferencesInputs fresh() {
  PreferencesInputs in;
  in.version = "1.1.55";
  in.watched = {"/home/u/Scaricati"};
  in.mcp.server_command = "/usr/bin/ornel-desktop";
  return in;
}

TEST(PreferencesPage, FreshInstallationInEveryLanguage) {
  struct Case {
    LanguageIndex lang;
    std::string_view title, tab, mcp_tag, auto_name, panel_switch;
  };
  const Case cases[] = {
      {kItalian, "<title>Preferenze</title>", ">Generali<", "Spento", "<span id=\"lingua-nome\">Automatica</span>",
       "Consenti agli assistenti AI di usare Ornel"},
      {kEnglish, "<title>Preferences</title>", ">General<", "Off", "<span id=\"lingua-nome\">Automatic</span>",
       "Let AI assistants use Ornel"},
      {kFrench, "<title>Pr\u00e9f\u00e9rences</title>", ">G\u00e9n\u00e9ral<", "D\u00e9sactiv\u00e9",
       "<span id=\"lingua-nome\">Automatique</span>", "Autoriser les assistants IA \u00e0 utiliser Ornel"},
      {kGerman, "<title>Einstellungen</title>", ">Allgemein<", "Aus", "<span id=\"lingua-nome\">Automatisch</span>",
       "KI-Assistenten Ornel verwenden lassen"},
      {kSpanish, "<title>Preferencias</title>", ">General<", "Desactivado",
       "<span id=\"lingua-nome\">Autom\u00e1tico</span>", "Permitir que los asistentes de IA usen Ornel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kLanguageCodes[c.lang]);
    const std::string page = preferences_page_html(fresh(), c.lang);
    EXPECT_TRUE(has(page, "<html lang=\"" + std::string(kLanguageCodes[c.lang]) + "\">"));
    EXPECT_TRUE(has(page, c.title));
    EXPECT_TRUE(has(page, c.tab));
    EXPECT_TRUE(has(page, "<span class=\"tag spento\">" + std::string(c.mcp_tag) + "</span>"));
    EXPECT_TRUE(has(page, c.auto_name));
    EXPECT_TRUE(has(page, c.panel_switch));
    // "{{" would mark a template slot that received no value.
    EXPECT_FALSE(has(page, "{{")) << "a slot was left unfilled";
    // Default switches: About after updates, notice, background, layout on; MCP off; last zoom.
    for (const char* on : {"id=\"novita\" checked", "id=\"ricevuti\" checked", "id=\"ricevuti-sempre\" checked",
                           "id=\"ricorda\" checked", "value=\"last\" checked"})
      EXPECT_TRUE(has(page, on)) << on;
    EXPECT_FALSE(has(page, "id=\"mcp-attivo\" checked"));
    EXPECT_TRUE(has(page, "mcp-passi spento"));
    // With default inputs the update-check switch is absent; RowsFollowTheirState sets
    // updates_apply and finds it present.
    EXPECT_FALSE(has(page, "id=\"cerca-aggiornamenti\""));
    // An unset highlight is written into the script as null; setting it to 3 writes 3.
    EXPECT_TRUE(has(page, "var HIGHLIGHT = null;"));
  }
  // Italian fragments that no row covers stay out of the translated pages.
  const std::string en = preferences_page_html(fresh(), kEnglish);
  // These Italian texts must not appear in the English page.
  for (const char* it : {"Anche a Ornel chiuso", "Cartelle sorvegliate", "Ripristina disposizione", ">Chiudi<"})
    EXPECT_FALSE(has(en, it)) << it;
}

TEST(PreferencesPage, RowsFollowTheirState) {
  PreferencesInputs in = fresh();
  in.updates_apply = true;
  in.check_updates = false;
  in.tutorial_answered = true;
  in.notify = false;
  in.recents = 12;
  in.open_zoom = OpenZoom::FitWidth;
  // The third value is a display name; it appears HTML-escaped in the sentence checked below.
  in.default_pdf = DefaultPdfState{true, false, std::string("Viewer <b>&")};
  in.highlight = 3;
  in.mcp.prefs.enabled = true;
  const std::string page = preferences_page_html(in, kItalian);
  EXPECT_TRUE(has(page, "Versione installata: 1.1.55."));
  EXPECT_TRUE(has(page, "id=\"cerca-aggiornamenti\" >"));
  EXPECT_TRUE(has(page, "id=\"tutorial-avviso\""));
  EXPECT_TRUE(has(page, "id=\"ricevuti-sempre\" checked disabled"));
  // A count of 12 takes the plural wording here; a count of 1 takes the singular one below.
  EXPECT_TRUE(has(page, "12 documenti nel menu File \u203a Recenti."));
  EXPECT_TRUE(has(page, "value=\"fitWidth\" checked"));
  EXPECT_TRUE(has(page, "Ora i PDF si aprono con Viewer &lt;b&gt;&amp;."));
  EXPECT_TRUE(has(page, "var HIGHLIGHT = 3;"));
  EXPECT_TRUE(has(page, "<span class=\"tag ok\">Attivo</span>"));
  EXPECT_TRUE(has(page, "id=\"mcp-attivo\" checked"));

  in = fresh();
  // With both flags true and no name, the page shows the already-default text and the switch
  // checked and disabled.
  in.default_pdf = DefaultPdfState{true, true, std::nullopt};
  in.recents = 1;
  in.watched.clear();
  const std::string def = preferences_page_html(in, kItalian);
  EXPECT_TRUE(has(def, "Ornel PDF apre i file PDF."));
  EXPECT_TRUE(has(def, "id=\"predefinita\" checked disabled"));
  EXPECT_TRUE(has(def, "1 documento nel menu File \u203a Recenti."));
  EXPECT_TRUE(has(def, "Nessuna cartella: non arriva nessun avviso."));
  // Default inputs give the fallback texts for the default-app row and for the recents count.
  EXPECT_TRUE(has(preferences_page_html(fresh(), kItalian), "Non disponibile su questo sistema."));
  EXPECT_TRUE(has(preferences_page_html(fresh(), kItalian), "Nessun documento recente."));
}

// The same hostile folder name goes to two places. The watched-folder attribute escapes the
// apostrophe as &#39;, while the MCP folder attribute leaves it as is; both escape quotes, angle
// brackets and ampersands. The Italian fragment in the name stays untouched in the English page.
TEST(PreferencesPage, InsertedValuesAreEscapedAndNeverTranslated) {
  PreferencesInputs in = fresh();
  // A folder name that holds markup, quotes and an Italian fragment of the table.
  const fs::path odd = "/home/u/Cartelle sorvegliate \"<script>alert(1)</script>' & co";
  in.watched = {odd};
  in.mcp.prefs.folders = {odd};
  in.mcp.server_command = "/opt/x\"><img src=x>";
  const std::string page = preferences_page_html(in, kEnglish);
  EXPECT_FALSE(has(page, "<script>alert(1)"));
  EXPECT_FALSE(has(page, "<img src=x>"));
  const std::string watched = "/home/u/Cartelle sorvegliate &quot;&lt;script&gt;alert(1)&lt;/script&gt;&#39; &amp; co";
  EXPECT_TRUE(has(page, "data-cartella=\"" + watched + "\""));
  const std::string authorized = "/home/u/Cartelle sorvegliate &quot;&lt;script&gt;alert(1)&lt;/script&gt;' &amp; co";
  EXPECT_TRUE(has(page, "class=\"piccolo mcp-rimuovi\" data-cartella=\"" + authorized + "\""));
  // The server command is placed in a title attribute, with its quote and brackets escaped.
  EXPECT_TRUE(has(page, "<code title=\"/opt/x&quot;&gt;&lt;img src=x&gt;\">"));
}

// Clients map in order to the claude, codex and gemini rows. ToConnect gives the primary connect
// button, Connected gives disconnect, and NotInstalled gives download.
TEST(McpSettingsPanel, AssistantRowsByStatus) {
  McpPanelInputs in;
  in.server_command = "/usr/bin/ornel-desktop";
  in.clients = {ClientStatus::ToConnect, ClientStatus::Connected, ClientStatus::NotInstalled};
  const std::string de = mcp_settings_panel_html(in, kGerman);
  EXPECT_TRUE(has(de, "Claude Desktop <span class=\"tag attesa\">Nicht verbunden</span>"));
  EXPECT_TRUE(has(de, "Ein Klick zum Verbinden, dann Claude Desktop beenden und neu \u00f6ffnen."));
  EXPECT_TRUE(has(de, "class=\"mcp-client primario\" data-client=\"claude\" data-azione=\"collega\""));
  EXPECT_TRUE(has(de, "class=\"mcp-client\" data-client=\"codex\" data-azione=\"scollega\""));
  EXPECT_TRUE(has(de, "class=\"mcp-client\" data-client=\"gemini\" data-azione=\"scarica\""));
  EXPECT_TRUE(has(de, "var COPIED = \"Konfiguration kopiert.\";"));
  // Empty inputs show the no-folder text.
  const std::string it = mcp_settings_panel_html(McpPanelInputs{}, kItalian);
  EXPECT_TRUE(has(it, "Nessuna cartella: l\u2019assistente non pu\u00f2 aprire nessun PDF."));
}

TEST(McpSettingsPanel, StatusReadFromTheAssistantsFiles) {
  // The process id in the directory name keeps test runs that happen at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("ornel-panel-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto write = [&](std::string_view name, std::string_view text) {
    std::ofstream(dir / name) << text;
  };
  // With no directory, the client counts as not installed.
  EXPECT_EQ(client_status(mcp::ClientKind::Claude, std::nullopt), ClientStatus::NotInstalled);
  // An entry that is a string rather than an object does not count as connected.
  write("claude_desktop_config.json", R"({"mcpServers": {"ornel-pdf-locale": "a string"}})");
  EXPECT_EQ(client_status(mcp::ClientKind::Claude, dir), ClientStatus::ToConnect);
  write("claude_desktop_config.json", R"({"mcpServers": {"ornel-pdf-locale": {}}})");
  EXPECT_EQ(client_status(mcp::ClientKind::Claude, dir), ClientStatus::Connected);
  // A table whose name only starts with the server name does not count.
  write("config.toml", "[mcp_servers.ornel-pdf-locale-2]\n");
  EXPECT_EQ(client_status(mcp::ClientKind::Codex, dir), ClientStatus::ToConnect);
  // An indented subtable of the exact server name counts as connected.
  write("config.toml", "x = 1\n   [mcp_servers.ornel-pdf-locale.env]\n");
  EXPECT_EQ(client_status(mcp::ClientKind::Codex, dir), ClientStatus::Connected);
  fs::remove_all(dir);
}

TEST(McpConsolePage, TextsInEveryLanguageAndDataThatCannotEndTheScript) {
  const char* counts[] = {"%d righe", "%d entries", "%d lignes", "%d Eintr\u00e4ge", "%d entradas"};
  // All five language indices; each must supply 16 texts and its own count pattern.
  for (LanguageIndex lang = 0; lang < 5; ++lang) {
    const Json data = mcp_console_page_data(lang);
    EXPECT_EQ(data["lang"], kLanguageCodes[lang]);
    EXPECT_EQ(data["texts"].size(), 16u);
    EXPECT_EQ(data["texts"]["count"], counts[lang]);
    const std::string page = mcp_console_page_html(lang);
    EXPECT_TRUE(has(page, "<html lang=\"" + std::string(kLanguageCodes[lang]) + "\">"));
    EXPECT_TRUE(has(page, "<title>" + data["texts"]["heading"].get<std::string>() + "</title>"));
    // The data marker must have been replaced.
    EXPECT_FALSE(has(page, "__DATI__"));
  }
  // The data is serialised compactly, with "/" escaped after "<", so a "</script>" inside a value
  // cannot close the script element.
  EXPECT_EQ(fill_placeholder_template("<script>const D = __DATI__;</script>", "t", Json{{"x", "</script>"}}, "it"),
            "<script>const D = {\"x\":\"<\\/script>\"};</script>");
}

}  // namespace
}  // namespace ornel
