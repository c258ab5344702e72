/*
 * Produces the MCP section of the preferences page. read_mcp_panel_inputs gathers the saved MCP
 * preferences, each known client's status and the server command. mcp_settings_panel_html turns
 * these into escaped HTML in the chosen language, in three steps (folders, client connections,
 * manual setup and console), followed by a script. The script binds to the element ids and classes
 * written here, sends each action as an IPC command and reloads the page after success, so the
 * panel is rebuilt from fresh inputs.
 */
#include "ui/mcp_settings_panel.h"

#include "core/html.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/strings.h"
#include "ui/local_pages.h"

namespace ornel {
namespace {

// One Localized per text of the panel; the notes for connected and to-connect clients hold a {}
// that fill replaces with a client's restart hint.
struct PanelTexts {
  Localized switch_label, switch_note, step1, no_folder, remove, folder_note, add, step2, tag_missing,
      note_missing, download, tag_connected, note_connected, disconnect, tag_to_connect, note_to_connect,
      connect, example, step3, others_label, command_lead, copy, console_label, console_note, console_button,
      copied;
  // One restart hint per client, indexed like mcp::kClients.
  std::array<Localized, 3> restart;
};

// Row order matters: aggregate initialisation assigns these rows to the PanelTexts members in
// declaration order, so moving a row or a field mislabels the panel.
constexpr PanelTexts kTexts = {
    {"Consenti agli assistenti AI di usare Ornel", "Let AI assistants use Ornel",
     "Autoriser les assistants IA \u00e0 utiliser Ornel", "KI-Assistenten Ornel verwenden lassen",
     "Permitir que los asistentes de IA usen Ornel"},
    {"Claude, ChatGPT Codex, Gemini e gli altri assistenti compatibili con MCP leggono e modificano i PDF delle "
     "cartelle che scegli, con il motore di Ornel su questo computer. I documenti non vengono caricati.",
     "Claude, ChatGPT Codex, Gemini and other MCP-compatible assistants read and edit the PDFs in the folders you "
     "choose, with the Ornel engine on this computer. Documents are not uploaded.",
     "Claude, ChatGPT Codex, Gemini et les autres assistants compatibles MCP lisent et modifient les PDF des "
     "dossiers choisis, avec le moteur d\u2019Ornel sur cet ordinateur. Les documents ne sont pas envoy\u00e9s.",
     "Claude, ChatGPT Codex, Gemini und andere MCP-kompatible Assistenten lesen und bearbeiten die PDFs in den "
     "gew\u00e4hlten Ordnern, mit der Ornel-Engine auf diesem Computer. Dokumente werden nicht hochgeladen.",
     "Claude, ChatGPT Codex, Gemini y otros asistentes compatibles con MCP leen y editan los PDF de las carpetas "
     "que elijas, con el motor de Ornel en este equipo. Los documentos no se suben."},
    {"1. Cartelle che l\u2019assistente pu\u00f2 usare", "1. Folders the assistant can use",
     "1. Dossiers que l\u2019assistant peut utiliser", "1. Ordner, die der Assistent verwenden darf",
     "1. Carpetas que el asistente puede usar"},
    {"Nessuna cartella: l\u2019assistente non pu\u00f2 aprire nessun PDF.",
     "No folder: the assistant cannot open any PDF.", "Aucun dossier : l\u2019assistant ne peut ouvrir aucun PDF.",
     "Kein Ordner: Der Assistent kann kein PDF \u00f6ffnen.",
     "Ninguna carpeta: el asistente no puede abrir ning\u00fan PDF."},
    {"Rimuovi", "Remove", "Retirer", "Entfernen", "Quitar"},
    {"Anche le sottocartelle. Fuori da qui l\u2019assistente non legge e non scrive; l\u2019originale non viene "
     "mai modificato.",
     "Subfolders included. Outside them the assistant reads and writes nothing; the original is never modified.",
     "Sous-dossiers compris. En dehors, l\u2019assistant ne lit ni n\u2019\u00e9crit rien ; l\u2019original "
     "n\u2019est jamais modifi\u00e9.",
     "Einschlie\u00dflich Unterordner. Au\u00dferhalb liest und schreibt der Assistent nichts; das Original wird "
     "nie ge\u00e4ndert.",
     "Subcarpetas incluidas. Fuera de ellas el asistente no lee ni escribe; el original nunca se modifica."},
    {"Aggiungi cartella\u2026", "Add folder\u2026", "Ajouter un dossier\u2026", "Ordner hinzuf\u00fcgen\u2026",
     "A\u00f1adir carpeta\u2026"},
    {"2. Collega il tuo assistente", "2. Connect your assistant", "2. Connectez votre assistant",
     "2. Verbinden Sie Ihren Assistenten", "2. Conecta tu asistente"},
    {"Non installato", "Not installed", "Non install\u00e9", "Nicht installiert", "No instalado"},
    {"Non trovato su questo computer.", "Not found on this computer.", "Introuvable sur cet ordinateur.",
     "Auf diesem Computer nicht gefunden.", "No encontrado en este equipo."},
    {"Scarica", "Download", "T\u00e9l\u00e9charger", "Herunterladen", "Descargar"},
    {"Collegato", "Connected", "Connect\u00e9", "Verbunden", "Conectado"},
    {"Se era aperto, {}.", "If it was open, {}.", "S\u2019il \u00e9tait ouvert, {}.", "Falls ge\u00f6ffnet, {}.",
     "Si estaba abierto, {}."},
    {"Scollega", "Disconnect", "D\u00e9connecter", "Trennen", "Desconectar"},
    {"Da collegare", "Not connected", "Non connect\u00e9", "Nicht verbunden", "Sin conectar"},
    {"Un clic per collegarlo, poi {}.", "One click to connect it, then {}.", "Un clic pour le connecter, puis {}.",
     "Ein Klick zum Verbinden, dann {}.", "Un clic para conectarlo y luego {}."},
    {"Collega", "Connect", "Connecter", "Verbinden", "Conectar"},
    {"Poi chiedi all\u2019assistente, per esempio: \u00abRiassumi un PDF della cartella Documenti\u00bb.",
     "Then ask the assistant, for example: \u201cSummarize a PDF in my Documents folder\u201d.",
     "Ensuite, demandez \u00e0 l\u2019assistant, par exemple : \u00ab R\u00e9sume un PDF du dossier Documents "
     "\u00bb.",
     "Fragen Sie dann den Assistenten, zum Beispiel: \u201eFasse ein PDF im Ordner Dokumente zusammen\u201c.",
     "Luego pide al asistente, por ejemplo: \u00abResume un PDF de la carpeta Documentos\u00bb."},
    {"Altro", "More", "Plus", "Weiteres", "M\u00e1s"},
    {"Altri assistenti (Cursor, VS Code\u2026)", "Other assistants (Cursor, VS Code\u2026)",
     "Autres assistants (Cursor, VS Code\u2026)", "Andere Assistenten (Cursor, VS Code\u2026)",
     "Otros asistentes (Cursor, VS Code\u2026)"},
    {"Server MCP con il comando:", "MCP server with the command:", "Serveur MCP avec la commande :",
     "MCP-Server mit dem Befehl:", "Servidor MCP con el comando:"},
    {"Copia configurazione", "Copy configuration", "Copier la configuration", "Konfiguration kopieren",
     "Copiar configuraci\u00f3n"},
    {"Console MCP", "MCP Console", "Console MCP", "MCP-Konsole", "Consola MCP"},
    {"I comandi dell\u2019assistente e le risposte di Ornel, mentre lavora.",
     "The assistant\u2019s commands and Ornel\u2019s answers, while it works.",
     "Les commandes de l\u2019assistant et les r\u00e9ponses d\u2019Ornel, pendant qu\u2019il travaille.",
     "Die Befehle des Assistenten und die Antworten von Ornel, w\u00e4hrend er arbeitet.",
     "Los comandos del asistente y las respuestas de Ornel, mientras trabaja."},
    {"Apri", "Open", "Ouvrir", "\u00d6ffnen", "Abrir"},
    {"Configurazione copiata.", "Configuration copied.", "Configuration copi\u00e9e.", "Konfiguration kopiert.",
     "Configuraci\u00f3n copiada."},
    {{{"chiudi e riapri Claude Desktop", "quit and reopen Claude Desktop", "quittez et rouvrez Claude Desktop",
       "Claude Desktop beenden und neu \u00f6ffnen", "cierra y vuelve a abrir Claude Desktop"},
      {"riapri l\u2019app Codex o avvia una nuova sessione", "reopen the Codex app or start a new session",
       "rouvrez l\u2019app Codex ou lancez une nouvelle session",
       "die Codex-App neu \u00f6ffnen oder eine neue Sitzung starten",
       "vuelve a abrir la app Codex o inicia una nueva sesi\u00f3n"},
      {"avvia una nuova sessione (/mcp elenca gli strumenti)", "start a new session (/mcp lists the tools)",
       "lancez une nouvelle session (/mcp liste les outils)",
       "eine neue Sitzung starten (/mcp zeigt die Werkzeuge)",
       "inicia una nueva sesi\u00f3n (/mcp muestra las herramientas)"}}},
};

// Drawn in the switch block's icon; its stroke colour follows currentColor.
constexpr std::string_view kMcpLogo =
    "<svg viewBox=\"16 14 174 174\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"15\" "
    "stroke-linecap=\"round\"><path d=\"M25 97.8 92.9 29.9a24 24 0 0 1 33.9 0 24 24 0 0 1 0 33.9L75.5 115.1\"/>"
    "<path d=\"M76.2 114.4 126.8 63.8a24 24 0 0 1 33.9 0l.4.4a24 24 0 0 1 0 33.9L99.6 159.6a8 8 0 0 0 0 11.3l12.6 "
    "12.6\"/><path d=\"M109.9 46.8 59.7 97a24 24 0 0 0 0 33.9 24 24 0 0 0 33.9 0l50.2-50.2\"/></svg>";
// Path placed inside icon_span for every folder row.
constexpr std::string_view kFolderIcon = "<path d=\"M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z\"/>";
// One icon per client in mcp::kClients order; the loop in mcp_settings_panel_html indexes this
// array, restart, kClientDownloadPages and inputs.clients with the same i, so each must have an
// entry for every client.
constexpr std::array<std::string_view, 3> kClientIcons = {
    "<path d=\"M12 3v18M3 12h18M5.6 5.6l12.8 12.8M18.4 5.6 5.6 18.4\"/>",
    "<rect x=\"4\" y=\"5\" width=\"16\" height=\"3\" rx=\"1.5\"/><rect x=\"4\" y=\"10.5\" width=\"16\" height=\"3\" "
    "rx=\"1.5\"/><rect x=\"4\" y=\"16\" width=\"16\" height=\"3\" rx=\"1.5\"/>",
    "<path fill=\"currentColor\" d=\"M12 2c.6 5.3 4.7 9.4 10 10-5.3.6-9.4 4.7-10 10-.6-5.3-4.7-9.4-10-10 "
    "5.3-.6 9.4-4.7 10-10z\"/>"};
// Icons of the manual-setup and console blocks in step three.
constexpr std::string_view kCodeIcon = "<path d=\"M8 6 2 12l6 6M16 6l6 6-6 6\"/>";
constexpr std::string_view kTerminalIcon = "<path d=\"M4 17l6-5-6-5M12 19h8\"/>";

// The __COPIED__ token is replaced with a JSON string literal before output. Errors from the
// switch, add and remove actions go to the note with id mcp-nota, and client errors go to
// mcp-nota-<client>. A download action opens the client's data-url externally and does not reload.
// Copy tries the asynchronous clipboard first, falls back to a selected textarea with execCommand
// and shows the confirmation in either case.
constexpr std::string_view kPanelScript = R"JS(
<script>
(function () {
  "use strict";
  var COPIED = __COPIED__;
  function invoke(cmd, args) { return window.__ORNEL_IPC__.invoke(cmd, args || {}); }
  function show(id, error) {
    var el = document.getElementById(id);
    if (el) el.textContent = String(error && error.message !== undefined ? error.message : error);
  }
  function reload() { window.location.reload(); }
  var sw = document.getElementById("mcp-attivo");
  if (sw) sw.addEventListener("change", function () {
    invoke("mcp_set_enabled", { enabled: sw.checked }).then(reload, function (e) { show("mcp-nota", e); });
  });
  var add = document.getElementById("mcp-aggiungi");
  if (add) add.addEventListener("click", function () {
    invoke("mcp_add_folder").then(reload, function (e) { show("mcp-nota", e); });
  });
  Array.prototype.forEach.call(document.querySelectorAll(".mcp-rimuovi"), function (b) {
    b.addEventListener("click", function () {
      invoke("mcp_remove_folder", { folder: b.getAttribute("data-cartella") }).then(reload, function (e) { show("mcp-nota", e); });
    });
  });
  Array.prototype.forEach.call(document.querySelectorAll(".mcp-client"), function (b) {
    b.addEventListener("click", function () {
      var client = b.getAttribute("data-client");
      var note = "mcp-nota-" + client;
      var action = b.getAttribute("data-azione");
      if (action === "scarica") {
        invoke("open_external", { url: b.getAttribute("data-url") }).catch(function (e) { show(note, e); });
        return;
      }
      var cmd = action === "collega" ? "mcp_connect_client" : "mcp_disconnect_client";
      invoke(cmd, { client: client }).then(reload, function (e) { show(note, e); });
    });
  });
  var con = document.getElementById("mcp-console");
  if (con) con.addEventListener("click", function () { invoke("mcp_open_console").catch(function () {}); });
  var copy = document.getElementById("mcp-copia");
  if (copy) copy.addEventListener("click", function () {
    invoke("mcp_config_snippet").then(function (text) {
      function fallback() {
        var area = document.createElement("textarea");
        area.value = text;
        document.body.appendChild(area);
        area.select();
        try { document.execCommand("copy"); } catch (e) {}
        area.remove();
      }
      var done = function () { show("mcp-altri-nota", COPIED); };
      if (navigator.clipboard && navigator.clipboard.writeText) {
        return navigator.clipboard.writeText(text).then(done, function () { fallback(); done(); });
      }
      fallback();
      done();
    }, function () {});
  });
})();
</script>)JS";

// Only the first {} is replaced, and text without one is returned unchanged; e.g. fill("If it was
// open, {}.", "X") gives "If it was open, X.".
std::string fill(std::string_view text, std::string_view value) {
  std::string out(text);
  if (const auto pos = out.find("{}"); pos != std::string::npos) out.replace(pos, 2, value);
  return out;
}

// The text is escaped here, so callers pass the raw Localized entry.
std::string step_heading(std::string_view text) {
  return "\n  <h3 class=\"passo\">" + html_escape(text) + "</h3>";
}

}  // namespace

// A client with no config path is reported as not installed whatever else holds; otherwise
// client_connected decides between Connected and ToConnect.
ClientStatus client_status(mcp::ClientKind kind, const std::optional<std::filesystem::path>& folder) {
  if (!folder) return ClientStatus::NotInstalled;
  return mcp::client_connected(kind, *folder) ? ClientStatus::Connected : ClientStatus::ToConnect;
}

McpPanelInputs read_mcp_panel_inputs(const mcp::AppDataDir& app_data) {
  McpPanelInputs inputs;
  inputs.prefs = mcp::load_mcp_prefs(app_data);
  // The client environment is read once and shared by every client's path lookup.
  const mcp::ClientEnvironment env = mcp::client_environment();
  // The index doubles as the ClientKind value, so the enum order must match mcp::kClients.
  for (std::size_t i = 0; i < mcp::kClients.size(); ++i) {
    const auto kind = static_cast<mcp::ClientKind>(i);
    inputs.clients[i] = client_status(kind, mcp::client_config_path(kind, env));
  }
  // Stored as given; it is escaped only when written into the page.
  inputs.server_command = mcp::mcp_server_command();
  return inputs;
}

std::string mcp_settings_panel_html(const McpPanelInputs& inputs, LanguageIndex lang) {
  // Every Localized text passes through t, which picks the language and HTML-escapes it.
  const auto t = [lang](const Localized& text) { return html_escape(text[lang]); };
  const bool on = inputs.prefs.enabled;
  // The switch block's note has id mcp-nota, where the script writes errors from the switch and
  // from folder changes; the checkbox id mcp-attivo is what the script listens to.
  std::string out = html_block(
      "<span class=\"ico\" aria-hidden=\"true\">" + std::string(kMcpLogo) + "</span>", t(kTexts.switch_label),
      "mcp-nota", t(kTexts.switch_note),
      std::string("<span class=\"interruttore\"><input type=\"checkbox\" role=\"switch\" id=\"mcp-attivo\"") +
          (on ? " checked" : "") + "></span>");
  // The steps are written whether MCP is on or off; only the extra class spento marks the off
  // state.
  out += std::string("\n  <div class=\"mcp-passi") + (on ? "" : " spento") + "\">";
  out += step_heading(kTexts.step1[lang]);

  std::string list;
  // Each folder gives one row with its icon, the path as text and tooltip, and a remove button.
  for (const std::filesystem::path& folder : inputs.prefs.folders) {
    // Folder paths are shown through display_path and escaped, since they can hold characters
    // special to HTML.
    const std::string shown = html_escape(display_path(folder));
    const std::string stored = html_escape(display_path(folder));
    // data-cartella holds the escaped display path; the script sends the attribute's value,
    // entity-decoded by the browser, as the folder to remove.
    list += "<div class=\"mcp-cartella\">" + icon_span("piccola", kFolderIcon) + "<span title=\"" + shown + "\">" +
            shown + "</span><button type=\"button\" class=\"piccolo mcp-rimuovi\" data-cartella=\"" + stored +
            "\">" + t(kTexts.remove) + "</button></div>";
  }
  // With no folders, the empty list is replaced by a warning note.
  if (inputs.prefs.folders.empty()) list = "<p class=\"nota avviso\">" + t(kTexts.no_folder) + "</p>";
  out += "\n  <div class=\"impostazione colonna\">\n    <p class=\"nota\">" + t(kTexts.folder_note) +
         "</p>\n    <div class=\"mcp-cartelle\">" + list +
         "</div>\n    <div><button type=\"button\" id=\"mcp-aggiungi\">" + t(kTexts.add) + "</button></div>\n  </div>";

  out += step_heading(kTexts.step2[lang]);
  // Client i of mcp::kClients is paired with inputs.clients[i], which read_mcp_panel_inputs fills
  // in the same order.
  for (std::size_t i = 0; i < mcp::kClients.size(); ++i) {
    const mcp::ClientInfo& info = mcp::kClients[i];
    // The defaults describe a client that is not installed; the switch below overrides them only
    // for the two other states.
    const Localized* tag = &kTexts.tag_missing;
    const char* cls = "spento";
    std::string note(kTexts.note_missing[lang]);
    std::string_view action = "scarica";
    const Localized* label = &kTexts.download;
    switch (inputs.clients[i]) {
      case ClientStatus::NotInstalled:
        break;
      case ClientStatus::Connected:
        tag = &kTexts.tag_connected;
        cls = "ok";
        // The note is the state's sentence with the restart hint of client i put in place of {}.
        note = fill(kTexts.note_connected[lang], kTexts.restart[i][lang]);
        action = "scollega";
        label = &kTexts.disconnect;
        break;
      case ClientStatus::ToConnect:
        tag = &kTexts.tag_to_connect;
        cls = "attesa";
        note = fill(kTexts.note_to_connect[lang], kTexts.restart[i][lang]);
        action = "collega";
        label = &kTexts.connect;
        break;
    }
    // Only the connect action gets the primario class; data-url is written for every state, but
    // the script reads it only for scarica.
    const std::string button = std::string("<button type=\"button\" class=\"mcp-client") +
                               (action == "collega" ? " primario" : "") + "\" data-client=\"" +
                               std::string(info.id) + "\" data-azione=\"" + std::string(action) +
                               "\" data-url=\"" + html_escape(kClientDownloadPages[i]) + "\">" + t(*label) +
                               "</button>";
    // The label joins the escaped client name with a tag span in the state's class, and the note
    // id mcp-nota-<client id> is where the script shows that client's errors.
    out += html_block(icon_span(info.id, kClientIcons[i]),
                      html_escape(info.name) + " " + escaped_fragment(cls, (*tag)[lang]),
                      "mcp-nota-" + std::string(info.id), html_escape(note), button);
  }
  // The example prompt follows the client list, inside step two.
  out += "\n  <p class=\"nota prova\">" + t(kTexts.example) + "</p>";
  out += step_heading(kTexts.step3[lang]);
  // The command is escaped once and used both as the tooltip and as the shown code, followed by
  // the literal --mcp flag.
  const std::string command = html_escape(inputs.server_command);
  out += html_block(icon_span("", kCodeIcon), t(kTexts.others_label), "mcp-altri-nota",
                    t(kTexts.command_lead) + " <code title=\"" + command + "\">" + command + "</code> --mcp",
                    "<button type=\"button\" id=\"mcp-copia\">" + t(kTexts.copy) + "</button>");
  // An empty note_id leaves this note without an id.
  out += html_block(icon_span("", kTerminalIcon), t(kTexts.console_label), "", t(kTexts.console_note),
                    "<button type=\"button\" id=\"mcp-console\">" + t(kTexts.console_button) + "</button>");
  // Closes the mcp-passi container opened before step one.
  out += "\n  </div>";
  // The confirmation as a JSON string; "</" broken up so that it cannot end the script.
  out += replace_all(kPanelScript, "__COPIED__",
                     replace_all(dump_compact(Json(std::string(kTexts.copied[lang]))), "</", "<\\/"));
  return out;
}

}  // namespace ornel
