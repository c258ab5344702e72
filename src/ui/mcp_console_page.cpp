/*
 * Builds the MCP console page from the embedded console-mcp.html template. Every keyed text of the
 * table is resolved in one language into a JSON object. fill_placeholder_template then writes that
 * object into the page's data slot, together with the language code and the heading as the title.
 */
#include "ui/mcp_console_page.h"

#include <ornel/embedded_pages.h>

#include <array>
#include <utility>

#include "ui/local_pages.h"

namespace ornel {
namespace {

using Text = std::pair<std::string_view, Localized>;

// Each key is the name under which the page's script finds the text; the Localized columns run
// Italian, English, French, German, Spanish, as the rows show. The %d and %s markers are not
// filled here and reach the page as written.
constexpr auto kTexts = std::to_array<Text>({
    {"heading", {"Console MCP", "MCP Console", "Console MCP", "MCP-Konsole", "Consola MCP"}},
    {"sub",
     {"Comandi dell\u2019assistente (LLM) e risposte di Ornel, attraverso il server MCP. Il tracciato resta su "
      "questo computer.",
      "Commands from the assistant (LLM) and Ornel\u2019s answers, through the MCP server. The trace stays on "
      "this computer.",
      "Commandes de l\u2019assistant (LLM) et r\u00e9ponses d\u2019Ornel, via le serveur MCP. Le journal reste sur "
      "cet ordinateur.",
      "Befehle des Assistenten (LLM) und Antworten von Ornel \u00fcber den MCP-Server. Das Protokoll bleibt auf "
      "diesem Computer.",
      "Comandos del asistente (LLM) y respuestas de Ornel, a trav\u00e9s del servidor MCP. El registro se queda "
      "en este equipo."}},
    {"search",
     {"Cerca nei comandi e nelle risposte", "Search commands and answers",
      "Rechercher dans les commandes et r\u00e9ponses", "Befehle und Antworten durchsuchen",
      "Buscar en comandos y respuestas"}},
    {"follow", {"Segui", "Follow", "Suivre", "Mitlaufen", "Seguir"}},
    {"copy", {"Copia", "Copy", "Copier", "Kopieren", "Copiar"}},
    {"copied", {"Copiato", "Copied", "Copi\u00e9", "Kopiert", "Copiado"}},
    {"clear", {"Svuota", "Clear", "Vider", "Leeren", "Vaciar"}},
    {"clearConfirm",
     {"Svuotare il tracciato MCP? Comandi e risposte registrati finora verranno cancellati.",
      "Clear the MCP trace? The commands and answers recorded so far will be deleted.",
      "Vider le journal MCP ? Les commandes et r\u00e9ponses enregistr\u00e9es seront supprim\u00e9es.",
      "MCP-Protokoll leeren? Die bisher aufgezeichneten Befehle und Antworten werden gel\u00f6scht.",
      "\u00bfVaciar el registro MCP? Se borrar\u00e1n los comandos y respuestas registrados."}},
    {"count", {"%d righe", "%d entries", "%d lignes", "%d Eintr\u00e4ge", "%d entradas"}},
    {"error", {"errore", "error", "erreur", "Fehler", "error"}},
    {"off",
     {"MCP \u00e8 spento nelle Preferenze: gli assistenti AI non possono usare Ornel e qui non arriva nessun "
      "comando.",
      "MCP is turned off in Preferences: AI assistants can\u2019t use Ornel and no commands will arrive here.",
      "MCP est d\u00e9sactiv\u00e9 dans les Pr\u00e9f\u00e9rences : les assistants IA ne peuvent pas utiliser Ornel "
      "et aucune commande n\u2019arrivera ici.",
      "MCP ist in den Einstellungen ausgeschaltet: KI-Assistenten k\u00f6nnen Ornel nicht verwenden, hier kommen "
      "keine Befehle an.",
      "MCP est\u00e1 desactivado en Preferencias: los asistentes de IA no pueden usar Ornel y aqu\u00ed no "
      "llegar\u00e1 ning\u00fan comando."}},
    {"offButton",
     {"Attiva nelle Preferenze", "Turn on in Preferences", "Activer dans les Pr\u00e9f\u00e9rences",
      "In den Einstellungen aktivieren", "Activar en Preferencias"}},
    {"list",
     {"Elenco degli strumenti (%d)", "Tool list (%d)", "Liste des outils (%d)", "Werkzeugliste (%d)",
      "Lista de herramientas (%d)"}},
    {"start",
     {"Sessione aperta da %s", "Session opened by %s", "Session ouverte par %s", "Sitzung ge\u00f6ffnet von %s",
      "Sesi\u00f3n abierta por %s"}},
    {"end", {"Sessione chiusa", "Session closed", "Session ferm\u00e9e", "Sitzung beendet", "Sesi\u00f3n cerrada"}},
    {"empty",
     {"Nessun comando MCP finora. Collega un client MCP (per esempio Claude Desktop) a Ornel con ornel-desktop "
      "--mcp: qui compariranno i comandi e le risposte.",
      "No MCP commands yet. Connect an MCP client (for example Claude Desktop) to Ornel with ornel-desktop "
      "--mcp: commands and answers will appear here.",
      "Aucune commande MCP pour l\u2019instant. Connectez un client MCP (par exemple Claude Desktop) \u00e0 Ornel "
      "avec ornel-desktop --mcp : les commandes et r\u00e9ponses appara\u00eetront ici.",
      "Noch keine MCP-Befehle. Verbinden Sie einen MCP-Client (zum Beispiel Claude Desktop) mit Ornel \u00fcber "
      "ornel-desktop --mcp: Befehle und Antworten erscheinen hier.",
      "A\u00fan no hay comandos MCP. Conecta un cliente MCP (por ejemplo Claude Desktop) a Ornel con "
      "ornel-desktop --mcp: aqu\u00ed aparecer\u00e1n los comandos y respuestas."}},
});

}  // namespace

// Returns {"lang": code, "texts": {key: text}} for one language; e.g. with the language of the
// second column, "follow" maps to "Follow" and "count" to "%d entries".
Json mcp_console_page_data(LanguageIndex language) {
  Json texts = Json::object();
  // The string_view key and text are copied into std::string so that the JSON owns them.
  for (const auto& [key, text] : kTexts) texts[std::string(key)] = std::string(text[language]);
  // The lang value is the same code the template receives for __LANG__.
  return Json{{"lang", std::string(kLanguageCodes[language])}, {"texts", std::move(texts)}};
}

std::string mcp_console_page_html(LanguageIndex language) {
  // Without the embedded template the page is just the minimal page, with no data.
  const auto templ = embedded::pages::find("console-mcp.html");
  if (!templ) return std::string(kMinimalPage);
  // The title is taken from row 0, so "heading" must stay the first entry of kTexts.
  const Localized& heading = kTexts[0].second;
  // The same heading also travels among the texts, so the title and the script's heading agree.
  return fill_placeholder_template(*templ, heading[language], mcp_console_page_data(language),
                                   kLanguageCodes[language]);
}

// Uses the UI language of the moment; the scheme handler calls this for each request.
std::string mcp_console_page_html() { return mcp_console_page_html(ui_language()); }

}  // namespace ornel
