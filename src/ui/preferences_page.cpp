/*
 * Builds the HTML of the preferences page. read_preferences_inputs gathers the current settings
 * into a PreferencesInputs from the data directory, the desktop hooks, the app's recent list and
 * the last MCP preferences request. preferences_page_html turns those inputs into 25 strings. It
 * first translates the embedded Italian template through kRows, then fills the strings into its
 * {{N}} slots. Because translation runs before the slots are filled, inserted values such as
 * folder paths are never matched against the table. Fragments that carry Italian text of their own
 * are localized separately before they are inserted.
 */
#include "ui/preferences_page.h"

#include <ornel/embedded_pages.h>

#include <array>
#include <chrono>

#include "access/app_context.h"
#include "core/html.h"
#include "core/paths.h"
#include "core/strings.h"
#include "platform/folders.h"
#include "shell/desktop_env.h"
#include "shell/states.h"
#include "ui/local_pages.h"
#include "ui/preferences_window.h"

namespace ornel {

// Goes into the page through slot 24. On an Escape keydown that no other handler has already
// claimed with preventDefault, it claims the key and asks the host over IPC to close the window.
// Any rejection of that call is discarded, so a failure never surfaces in the page.
const std::string_view CLOSE_ON_ESCAPE_JS =
    "document.addEventListener('keydown', (e) => {if(e.key==='Escape'&&!e.defaultPrevented){e.preventDefault();"
    "window.__ORNEL_IPC__.invoke('plugin:window|close',{}).catch(()=>{});}});";

namespace {

// Each row pairs a text as written in the Italian template, or in the Italian fragments built
// below, with four translations in the same order as the Localized constants. Several rows include
// surrounding markup, such as h2 tags or a closing button tag, so that only that occurrence is
// matched and not the same word elsewhere. Some translations repeat the source text unchanged, for
// example the Spanish Apertura.
constexpr Replacement kRows[] = {
    {"<h2 class=\"sezione\">Aggiornamenti</h2>", "<h2 class=\"sezione\">Updates</h2>",
     "<h2 class=\"sezione\">Mises \u00e0 jour</h2>", "<h2 class=\"sezione\">Updates</h2>",
     "<h2 class=\"sezione\">Actualizaciones</h2>"},
    {"<h2 class=\"sezione\">Aiuto</h2>", "<h2 class=\"sezione\">Help</h2>", "<h2 class=\"sezione\">Aide</h2>",
     "<h2 class=\"sezione\">Hilfe</h2>", "<h2 class=\"sezione\">Ayuda</h2>"},
    {"<h2 class=\"sezione\">Apertura</h2>", "<h2 class=\"sezione\">Opening</h2>",
     "<h2 class=\"sezione\">Ouverture</h2>", "<h2 class=\"sezione\">\u00d6ffnen</h2>",
     "<h2 class=\"sezione\">Apertura</h2>"},
    {"<h2 class=\"sezione\">PDF ricevuti</h2>", "<h2 class=\"sezione\">Received PDFs</h2>",
     "<h2 class=\"sezione\">PDF re\u00e7us</h2>", "<h2 class=\"sezione\">Empfangene PDFs</h2>",
     "<h2 class=\"sezione\">PDF recibidos</h2>"},
    {"<h2 class=\"sezione\">Recenti</h2>", "<h2 class=\"sezione\">Recent</h2>",
     "<h2 class=\"sezione\">R\u00e9cents</h2>", "<h2 class=\"sezione\">Zuletzt verwendet</h2>",
     "<h2 class=\"sezione\">Recientes</h2>"},
    {"<h2 class=\"sezione\">Finestre</h2>", "<h2 class=\"sezione\">Windows</h2>",
     "<h2 class=\"sezione\">Fen\u00eatres</h2>", "<h2 class=\"sezione\">Fenster</h2>",
     "<h2 class=\"sezione\">Ventanas</h2>"},
    {"Novit\u00e0 dopo l'aggiornamento", "What\u2019s new after an update", "Nouveaut\u00e9s apr\u00e8s une mise \u00e0 jour",
     "Neuerungen nach einem Update", "Novedades tras una actualizaci\u00f3n"},
    {"Alla prima apertura dopo un aggiornamento, la finestra Informazioni mostra cosa \u00e8 cambiato.",
     "The first time you open Ornel after an update, the About window shows what changed.",
     "\u00c0 la premi\u00e8re ouverture apr\u00e8s une mise \u00e0 jour, la fen\u00eatre \u00c0 propos montre ce qui a "
     "chang\u00e9.",
     "Beim ersten \u00d6ffnen nach einem Update zeigt das Info-Fenster, was sich ge\u00e4ndert hat.",
     "La primera vez que abres Ornel tras una actualizaci\u00f3n, la ventana Acerca de muestra qu\u00e9 ha "
     "cambiado."},
    {"<label for=\"tutorial-apri\">Video tutorial</label>", "<label for=\"tutorial-apri\">Video tutorials</label>",
     "<label for=\"tutorial-apri\">Vid\u00e9os tutoriels</label>", "<label for=\"tutorial-apri\">Video-Tutorials</label>",
     "<label for=\"tutorial-apri\">V\u00eddeos tutoriales</label>"},
    {"Brevi video su ogni strumento, con i sottotitoli nella tua lingua. Anche dal menu ?.",
     "Short videos on every tool, with subtitles in your language. Also from the ? menu.",
     "De courtes vid\u00e9os sur chaque outil, sous-titr\u00e9es dans votre langue. Aussi depuis le menu ?.",
     "Kurze Videos zu jedem Werkzeug, mit Untertiteln in Ihrer Sprache. Auch \u00fcber das Men\u00fc ?.",
     "V\u00eddeos breves sobre cada herramienta, con subt\u00edtulos en tu idioma. Tambi\u00e9n desde el men\u00fa ?."},
    {"id=\"tutorial-apri\">Apri</button>", "id=\"tutorial-apri\">Open</button>", "id=\"tutorial-apri\">Ouvrir</button>",
     "id=\"tutorial-apri\">\u00d6ffnen</button>", "id=\"tutorial-apri\">Abrir</button>"},
    {"Un PDF nuovo in una delle cartelle sorvegliate: avviso con il pulsante Apri.",
     "A new PDF in one of the watched folders: a notice with an Open button.",
     "Un nouveau PDF dans l\u2019un des dossiers surveill\u00e9s : un avis avec le bouton Ouvrir.",
     "Ein neues PDF in einem der \u00fcberwachten Ordner: ein Hinweis mit der Schaltfl\u00e4che \u00d6ffnen.",
     "Un PDF nuevo en una de las carpetas vigiladas: un aviso con el bot\u00f3n Abrir."},
    {"Anche a Ornel chiuso", "Even when Ornel is closed", "M\u00eame quand Ornel est ferm\u00e9",
     "Auch wenn Ornel geschlossen ist", "Tambi\u00e9n con Ornel cerrado"},
    {"Ornel resta nell'area di notifica e parte all'accesso a Windows, cos\u00ec l'avviso arriva sempre.",
     "Ornel stays in the notification area and starts when you sign in to Windows, so the notice always arrives.",
     "Ornel reste dans la zone de notification et d\u00e9marre \u00e0 l\u2019ouverture de session Windows : "
     "l\u2019avis arrive toujours.",
     "Ornel bleibt im Infobereich und startet bei der Windows-Anmeldung, damit der Hinweis immer ankommt.",
     "Ornel permanece en el \u00e1rea de notificaci\u00f3n y se inicia al entrar en Windows, as\u00ed el aviso llega "
     "siempre."},
    {"Cartelle sorvegliate", "Watched folders", "Dossiers surveill\u00e9s", "\u00dcberwachte Ordner",
     "Carpetas vigiladas"},
    {"Download, scanner, cartelle condivise: solo i PDF nuovi, non le sottocartelle.",
     "Downloads, scanner, shared folders: only new PDFs, not subfolders.",
     "T\u00e9l\u00e9chargements, scanner, dossiers partag\u00e9s : seulement les nouveaux PDF, pas les sous-dossiers.",
     "Downloads, Scanner, freigegebene Ordner: nur neue PDFs, keine Unterordner.",
     "Descargas, esc\u00e1ner, carpetas compartidas: solo los PDF nuevos, no las subcarpetas."},
    {"Aggiungi cartella\u2026", "Add folder\u2026", "Ajouter un dossier\u2026", "Ordner hinzuf\u00fcgen\u2026",
     "A\u00f1adir carpeta\u2026"},
    {"Documenti recenti", "Recent documents", "Documents r\u00e9cents", "Zuletzt verwendete Dokumente",
     "Documentos recientes"},
    {"Cancella elenco\u2026", "Clear list\u2026", "Effacer la liste\u2026", "Liste l\u00f6schen\u2026", "Borrar lista\u2026"},
    {"Ricorda pannelli e posizione delle finestre", "Remember panels and window position",
     "M\u00e9moriser les panneaux et la position des fen\u00eatres", "Bereiche und Fensterposition merken",
     "Recordar paneles y posici\u00f3n de las ventanas"},
    {"Le finestre nuove si aprono dove le avevi lasciate, con gli stessi pannelli.",
     "New windows open where you left them, with the same panels.",
     "Les nouvelles fen\u00eatres s\u2019ouvrent l\u00e0 o\u00f9 vous les aviez laiss\u00e9es, avec les m\u00eames "
     "panneaux.",
     "Neue Fenster \u00f6ffnen sich dort, wo Sie sie verlassen haben, mit denselben Bereichen.",
     "Las ventanas nuevas se abren donde las dejaste, con los mismos paneles."},
    {"Ripristina disposizione", "Reset layout", "R\u00e9tablir la disposition", "Anordnung zur\u00fccksetzen",
     "Restablecer disposici\u00f3n"},
    {"Dimentica posizione, dimensioni e pannelli salvati: le finestre nuove partono da quelli predefiniti.",
     "Forgets the saved position, size and panels: new windows start from the defaults.",
     "Oublie la position, la taille et les panneaux enregistr\u00e9s : les nouvelles fen\u00eatres partent des "
     "valeurs par d\u00e9faut.",
     "Vergisst gespeicherte Position, Gr\u00f6\u00dfe und Bereiche: Neue Fenster starten mit den Standardwerten.",
     "Olvida la posici\u00f3n, el tama\u00f1o y los paneles guardados: las ventanas nuevas parten de los valores "
     "predeterminados."},
    {">Ripristina</button>", ">Reset</button>", ">R\u00e9tablir</button>", ">Zur\u00fccksetzen</button>",
     ">Restablecer</button>"},
    {"<h2 class=\"sezione\">Lingua</h2>", "<h2 class=\"sezione\">Language</h2>", "<h2 class=\"sezione\">Langue</h2>",
     "<h2 class=\"sezione\">Sprache</h2>", "<h2 class=\"sezione\">Idioma</h2>"},
    {"Lingua di PDF Editor", "PDF Editor language", "Langue de PDF Editor", "Sprache von PDF Editor",
     "Idioma de PDF Editor"},
    {"Editor e menu dell'app, subito anche nelle finestre aperte. Automatica segue la lingua del sistema.",
     "The editor and the app menus, right away also in open windows. Automatic follows the system language.",
     "L\u2019\u00e9diteur et les menus de l\u2019app, tout de suite aussi dans les fen\u00eatres ouvertes. "
     "Automatique suit la langue du syst\u00e8me.",
     "Editor und App-Men\u00fcs, sofort auch in ge\u00f6ffneten Fenstern. Automatisch folgt der Systemsprache.",
     "El editor y los men\u00fas de la app, al instante tambi\u00e9n en las ventanas abiertas. Autom\u00e1tico sigue "
     "el idioma del sistema."},
    {"<span>Automatica</span>", "<span>Automatic</span>", "<span>Automatique</span>", "<span>Automatisch</span>",
     "<span>Autom\u00e1tico</span>"},
    {"<span id=\"lingua-nome\">Automatica</span>", "<span id=\"lingua-nome\">Automatic</span>",
     "<span id=\"lingua-nome\">Automatique</span>", "<span id=\"lingua-nome\">Automatisch</span>",
     "<span id=\"lingua-nome\">Autom\u00e1tico</span>"},
    {"<title>Preferenze</title>", "<title>Preferences</title>", "<title>Pr\u00e9f\u00e9rences</title>",
     "<title>Einstellungen</title>", "<title>Preferencias</title>"},
    {"<h1>Preferenze</h1>", "<h1>Preferences</h1>", "<h1>Pr\u00e9f\u00e9rences</h1>", "<h1>Einstellungen</h1>",
     "<h1>Preferencias</h1>"},
    {"Impostazioni di Ornel PDF su questo computer", "Ornel PDF settings on this computer",
     "R\u00e9glages d\u2019Ornel PDF sur cet ordinateur", "Einstellungen von Ornel PDF auf diesem Computer",
     "Ajustes de Ornel PDF en este equipo"},
    {"Apri i PDF con Ornel PDF", "Open PDFs with Ornel PDF", "Ouvrir les PDF avec Ornel PDF",
     "PDFs mit Ornel PDF \u00f6ffnen", "Abrir los PDF con Ornel PDF"},
    {"Reimposta Ornel PDF", "Reset Ornel PDF", "R\u00e9initialiser Ornel PDF", "Ornel PDF zur\u00fccksetzen",
     "Restablecer Ornel PDF"},
    {"Cancella cache, dati salvati e accesso, poi ricarica l'editor. Serve quando l'editor non riparte. Dovrai "
     "rifare il login.",
     "Clears the cache, saved data and sign-in, then reloads the editor. Use it when the editor won\u2019t start. "
     "You will need to sign in again.",
     "Efface le cache, les donn\u00e9es enregistr\u00e9es et la connexion, puis recharge l\u2019\u00e9diteur. Utile "
     "quand l\u2019\u00e9diteur ne red\u00e9marre pas. Vous devrez vous reconnecter.",
     "L\u00f6scht Cache, gespeicherte Daten und Anmeldung und l\u00e4dt den Editor neu. Hilft, wenn der Editor nicht "
     "mehr startet. Sie m\u00fcssen sich erneut anmelden.",
     "Borra la cach\u00e9, los datos guardados y el inicio de sesi\u00f3n, y vuelve a cargar el editor. Sirve cuando "
     "el editor no arranca. Tendr\u00e1s que volver a iniciar sesi\u00f3n."},
    {"Reimposta\u2026", "Reset\u2026", "R\u00e9initialiser\u2026", "Zur\u00fccksetzen\u2026", "Restablecer\u2026"},
    {">Chiudi<", ">Close<", ">Fermer<", ">Schlie\u00dfen<", ">Cerrar<"},
    {">Manutenzione<", ">Maintenance<", ">Maintenance<", ">Wartung<", ">Mantenimiento<"},
    {"Avvisa quando arriva un PDF", "Notify me when a PDF arrives", "M\u2019avertir quand un PDF arrive",
     "Benachrichtigen, wenn ein PDF eintrifft", "Avisar cuando llegue un PDF"},
    {"Scala dei documenti all'apertura", "Document zoom when opening", "Zoom des documents \u00e0 l\u2019ouverture",
     "Zoom beim \u00d6ffnen von Dokumenten", "Zoom de los documentos al abrirlos"},
    {"Ultima scelta riprende l'ultimo Adatta, Larghezza o zoom che hai usato nell'editor.",
     "Last choice reuses the last Fit, Width or zoom you used in the editor.",
     "Dernier choix reprend le dernier Ajuster, Largeur ou zoom utilis\u00e9 dans l\u2019\u00e9diteur.",
     "Letzte Wahl \u00fcbernimmt das zuletzt im Editor verwendete Einpassen, Breite oder Zoom.",
     "\u00daltima elecci\u00f3n recupera el \u00faltimo Ajustar, Ancho o zoom que usaste en el editor."},
    {">Adatta<", ">Fit<", ">Ajuster<", ">Einpassen<", ">Ajustar<"},
    {">Larghezza<", ">Width<", ">Largeur<", ">Breite<", ">Ancho<"},
    {">Ultima scelta<", ">Last choice<", ">Dernier choix<", ">Letzte Wahl<", ">\u00daltima elecci\u00f3n<"},
    {"title=\"Adatta pagina\"", "title=\"Fit page\"", "title=\"Ajuster \u00e0 la page\"", "title=\"Seite einpassen\"",
     "title=\"Ajustar p\u00e1gina\""},
    {"title=\"Adatta larghezza\"", "title=\"Fit width\"", "title=\"Ajuster \u00e0 la largeur\"",
     "title=\"Breite einpassen\"", "title=\"Ajustar ancho\""},
    {"Scegli Ornel PDF nella finestra Impostazioni che si \u00e8 aperta.",
     "Choose Ornel PDF in the Settings window that has opened.",
     "Choisissez Ornel PDF dans la fen\u00eatre Param\u00e8tres qui s\u2019est ouverte.",
     "W\u00e4hlen Sie Ornel PDF im ge\u00f6ffneten Fenster Einstellungen.",
     "Elige Ornel PDF en la ventana Configuraci\u00f3n que se ha abierto."},
};
// Pins the row count at 47. Adding or removing a row stops compilation until this number is
// changed to match.
static_assert(std::size(kRows) == 47);

// Single texts picked directly by language index in the page builder rather than through the row
// table. Those containing {} receive one value through with_value.
constexpr Localized kTabGeneral = {"Generali", "General", "G\u00e9n\u00e9ral", "Allgemein", "General"};
constexpr Localized kTabDocuments = {"Documenti", "Documents", "Documents", "Dokumente", "Documentos"};
constexpr Localized kTabAdvanced = {"Avanzate", "Advanced", "Avanc\u00e9", "Erweitert", "Avanzado"};
constexpr Localized kMcpOn = {"Attivo", "On", "Activ\u00e9", "An", "Activado"};
constexpr Localized kMcpOff = {"Spento", "Off", "D\u00e9sactiv\u00e9", "Aus", "Desactivado"};
constexpr Localized kClearConfirm = {
    "Cancellare l'elenco dei documenti recenti? I documenti restano dove sono.",
    "Clear the list of recent documents? The documents stay where they are.",
    "Effacer la liste des documents r\u00e9cents ? Les documents restent o\u00f9 ils sont.",
    "Liste der zuletzt verwendeten Dokumente l\u00f6schen? Die Dokumente bleiben, wo sie sind.",
    "\u00bfBorrar la lista de documentos recientes? Los documentos se quedan donde est\u00e1n."};
constexpr Localized kLayoutDone = {
    "Fatto: le finestre che apri da ora partono dalla disposizione predefinita.",
    "Done: the windows you open from now on start from the default layout.",
    "C\u2019est fait : les fen\u00eatres ouvertes d\u00e9sormais partent de la disposition par d\u00e9faut.",
    "Erledigt: Neu ge\u00f6ffnete Fenster starten mit der Standardanordnung.",
    "Hecho: las ventanas que abras a partir de ahora parten de la disposici\u00f3n predeterminada."};
constexpr Localized kUpdateLabel = {"Cerca aggiornamenti all'avvio", "Check for updates at startup",
                                    "Rechercher les mises \u00e0 jour au d\u00e9marrage",
                                    "Beim Start nach Updates suchen", "Buscar actualizaciones al iniciar"};
// The {} receives PreferencesInputs::version, so the note always names the installed version.
constexpr Localized kUpdateNote = {"Versione installata: {}. L'installazione la confermi sempre tu.",
                                   "Installed version: {}. You always confirm the installation.",
                                   "Version install\u00e9e : {}. Vous confirmez toujours l\u2019installation.",
                                   "Installierte Version: {}. Die Installation best\u00e4tigen immer Sie.",
                                   "Versi\u00f3n instalada: {}. La instalaci\u00f3n siempre la confirmas t\u00fa."};
constexpr Localized kCheckNow = {"Controlla ora", "Check now", "V\u00e9rifier", "Jetzt pr\u00fcfen", "Comprobar ahora"};
constexpr Localized kNoticeAgain = {"Mostra di nuovo l'avviso", "Show the notice again", "R\u00e9afficher l\u2019avis",
                                    "Hinweis wieder anzeigen", "Volver a mostrar el aviso"};
constexpr Localized kIsDefault = {"Ornel PDF apre i file PDF.", "Ornel PDF opens PDF files.",
                                  "Ornel PDF ouvre les fichiers PDF.", "Ornel PDF \u00f6ffnet PDF-Dateien.",
                                  "Ornel PDF abre los archivos PDF."};
constexpr Localized kOpensWith = {"Ora i PDF si aprono con {}.", "PDFs currently open with {}.",
                                  "Les PDF s\u2019ouvrent actuellement avec {}.", "PDFs werden derzeit mit {} ge\u00f6ffnet.",
                                  "Ahora los PDF se abren con {}."};
constexpr Localized kNotAvailable = {"Non disponibile su questo sistema.", "Not available on this system.",
                                     "Non disponible sur ce syst\u00e8me.", "Auf diesem System nicht verf\u00fcgbar.",
                                     "No disponible en este sistema."};
constexpr Localized kRemove = {"Togli", "Remove", "Retirer", "Entfernen", "Quitar"};
constexpr Localized kNoWatched = {"Nessuna cartella: non arriva nessun avviso.", "No folder: no notice will arrive.",
                                  "Aucun dossier : aucun avis n\u2019arrivera.", "Kein Ordner: Es kommt kein Hinweis.",
                                  "Ninguna carpeta: no llegar\u00e1 ning\u00fan aviso."};
constexpr Localized kNoRecents = {"Nessun documento recente.", "No recent documents.", "Aucun document r\u00e9cent.",
                                  "Keine zuletzt verwendeten Dokumente.", "No hay documentos recientes."};
// Counts are split three ways by recents_note: kNoRecents for 0, kOneRecent for 1, and
// kSomeRecents with the number for anything larger.
constexpr Localized kOneRecent = {"1 documento nel menu File \u203a Recenti.", "1 document in the File \u203a Recent menu.",
                                  "1 document dans le menu Fichier \u203a R\u00e9cents.",
                                  "1 Dokument im Men\u00fc Datei \u203a Zuletzt verwendet.",
                                  "1 documento en el men\u00fa Archivo \u203a Recientes."};
constexpr Localized kSomeRecents = {"{} documenti nel menu File \u203a Recenti.",
                                    "{} documents in the File \u203a Recent menu.",
                                    "{} documents dans le menu Fichier \u203a R\u00e9cents.",
                                    "{} Dokumente im Men\u00fc Datei \u203a Zuletzt verwendet.",
                                    "{} documentos en el men\u00fa Archivo \u203a Recientes."};

// An empty icon span placed at the head of each html_block row. The folder SVG below is repeated
// once for every watched folder in slot 16.
constexpr std::string_view kRowIcon = "<span class=\"ico\" aria-hidden=\"true\"></span>";
constexpr std::string_view kFolderIcon =
    "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\"><path d=\"M3 7a2 2 0 0 1 2-2h4l2 "
    "2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z\"/></svg>";

// Only the first {} is replaced. A text without one comes back unchanged, and a second {} stays
// literal. For example, the English kOpensWith with value X becomes "PDFs currently open with X."
std::string with_value(std::string_view text, std::string_view value) {
  std::string out(text);
  if (const auto pos = out.find("{}"); pos != std::string::npos) out.replace(pos, 2, value);
  return out;
}

// Fills "{{N}}" slots in one pass, so that an inserted value is never read as a slot.
std::string fill_slots(std::string_view templ, const std::array<std::string, 25>& args) {
  // The output grows by the length of every inserted value, so 8192 bytes beyond the template size
  // are reserved up front as room for the fragments.
  std::string out;
  out.reserve(templ.size() + 8192);
  std::size_t pos = 0;
  // Scans the template left to right, and pos always points just past the last slot handled. Text
  // taken from args is therefore never scanned again: if args[0] contains {{1}}, it reaches the
  // output literally.
  while (pos < templ.size()) {
    const std::size_t open = templ.find("{{", pos);
    // If there is no further opening, or an opening has no closing, the loop stops. The rest of
    // the template, including any stray {{, is then copied verbatim after the loop.
    if (open == std::string_view::npos) break;
    const std::size_t close = templ.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view number = templ.substr(open + 2, close - open - 2);
    std::size_t index = 0;
    // A slot holds one or two decimal digits only. {{7}} and {{07}} both name index 7, while {{}},
    // {{123}} and {{a1}} are not slots and stay in the text.
    bool digits = !number.empty() && number.size() <= 2;
    for (const char c : number) {
      if (c < '0' || c > '9') digits = false;
      else index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    // The template text before the braces is copied first. Then comes either the value or, for
    // anything that is not a slot, the braces with their content unchanged.
    out.append(templ.substr(pos, open - pos));
    // Indices 25 to 99 pass the digit test but fall outside the array, so {{30}} stays literally
    // in the page.
    if (digits && index < args.size()) {
      out += args[index];
    } else {
      out.append(templ.substr(open, close + 2 - open));
    }
    pos = close + 2;
  }
  out.append(templ.substr(pos));
  return out;
}

// Precedence is fixed: an unsupported system wins over is_default. Only otherwise does the note
// name the current handler, escaped for HTML; when no handler is known, the {} becomes empty. Slot
// 8 uses the result as it is.
std::string default_pdf_note(const DefaultPdfState& state, LanguageIndex lang) {
  if (!state.supported) return std::string(kNotAvailable[lang]);
  if (state.is_default) return std::string(kIsDefault[lang]);
  return with_value(kOpensWith[lang], state.current ? escape_html(*state.current) : std::string());
}

// For example, count 3 gives the kSomeRecents text with 3 in place of {}. Counts 0 and 1 get their
// own sentences.
std::string recents_note(std::size_t count, LanguageIndex lang) {
  if (count == 0) return std::string(kNoRecents[lang]);
  if (count == 1) return std::string(kOneRecent[lang]);
  return with_value(kSomeRecents[lang], std::to_string(count));
}

}  // namespace

// Starts from the defaults: both switches on and no folders. It overwrites only the values that
// the file holds with the right JSON type, so a missing or malformed ricevuti.json leaves the
// defaults. A folders array, even an empty one, counts as the saved list, and the function returns
// before the Downloads fallback; non-string entries in it are skipped. Without that array, the
// platform Downloads folder, when one is found, becomes the only watched folder.
void read_received_view(const DataDir& dir, PreferencesInputs& inputs) {
  inputs.notify = true;
  inputs.background = true;
  inputs.watched.clear();
  std::optional<JsonDocument> doc;
  if (auto path = data_file(dir, "ricevuti.json")) doc = read_settings_json(*path);
  // The file is read only when it parsed into a JSON object; any other top-level shape is treated
  // as no file.
  const Json* value = doc && doc->value.is_object() ? &doc->value : nullptr;
  if (value != nullptr) {
    if (auto it = value->find("notify"); it != value->end() && it->is_boolean()) inputs.notify = it->get<bool>();
    if (auto it = value->find("background"); it != value->end() && it->is_boolean())
      inputs.background = it->get<bool>();
    if (auto it = value->find("folders"); it != value->end() && it->is_array()) {
      for (const Json& f : *it) {
        if (f.is_string()) inputs.watched.emplace_back(f.get<std::string>());
      }
      return;
    }
  }
  if (auto downloads = platform::downloads_dir()) inputs.watched.push_back(*downloads);
}

// Collects every input of the page at the moment of the call, each from its own store. Fields with
// no source keep the PreferencesInputs defaults.
PreferencesInputs read_preferences_inputs(host::App& app) {
  PreferencesInputs in;
  const DataDir dir = desktop_data_dir();
  in.editor_language = read_editor_language(dir);
  in.about_auto_open = read_about_prefs(dir);
  const DesktopHooks& hooks = desktop_hooks(app);
  // Needs both the hook's presence and a true answer from it. Without them the update row is left
  // out of the page.
  in.updates_apply = hooks.app_updates_enabled && hooks.app_updates_enabled(app);
  const ShellPrefs shell = load_shell_prefs(dir);
  in.check_updates = shell.check_updates;
  in.remember_layout = shell.remember_layout;
  // The tutorial counts as answered when avviso-tutorial.txt exists. An error while checking is
  // reported through ec rather than thrown, and counts as not answered.
  if (auto notice = data_file(dir, "avviso-tutorial.txt")) {
    std::error_code ec;
    in.tutorial_answered = std::filesystem::exists(*notice, ec);
  }
  // Without the hook, default_pdf keeps its default value.
  if (hooks.default_pdf_state) in.default_pdf = hooks.default_pdf_state(app);
  const ViewPrefs view = load_view_prefs(dir);
  // OpenZoom::Last is not stored, so open_zoom stays empty, and the page shows that as the Last
  // choice radio.
  if (view.open_zoom != OpenZoom::Last) in.open_zoom = view.open_zoom;
  // Resets notify, background and watched by itself before reading them.
  read_received_view(dir, in);
  // The count is taken only when the app holds Recents state and its list can be locked. Otherwise
  // it stays 0, which disables the clear-list button.
  if (auto* recents = app.state<Recents>()) {
    if (auto list = recents->list.lock()) in.recents = (*list)->size();
  }
  // Set only when an MCP preferences request was recorded within the last ten whole seconds; its
  // number goes to slot 23.
  in.highlight = recent_mcp_prefs_request(std::chrono::steady_clock::now());
  in.version = std::string(kProgramVersion);
  in.mcp = read_mcp_panel_inputs(dir);
  return in;
}

// Without the embedded template, the fixed minimal page is returned and none of the inputs are
// used.
std::string preferences_page_html(const PreferencesInputs& in, LanguageIndex lang) {
  const auto templ = embedded::pages::find("preferenze.html");
  if (!templ) return std::string(kMinimalPage);
  const auto t = [lang](const Localized& text) { return std::string(text[lang]); };
  const auto checked = [](bool on) { return std::string(on ? "checked" : ""); };

  // a[N] fills slot {{N}} of the template. Slots not assigned below, such as a[6] when updates do
  // not apply or a[7] before the tutorial is answered, stay empty strings, so their placeholders
  // vanish from the page.
  std::array<std::string, 25> a;
  a[0] = t(kTabGeneral);
  a[1] = t(kTabDocuments);
  // The MCP status badge: the On text tagged ok when MCP preferences are enabled, otherwise the
  // Off text tagged spento.
  a[2] = in.mcp.prefs.enabled ? escaped_fragment("ok", kMcpOn[lang]) : escaped_fragment("spento", kMcpOff[lang]);
  a[3] = t(kTabAdvanced);
  // Fragments written in Italian are translated by the table on their own, values apart.
  a[4] = localize_page(language_picker_html(in.editor_language), kRows, lang);
  a[5] = checked(in.about_auto_open);
  if (in.updates_apply) {
    // This row is present only when updates apply. It holds the label, the note with the version
    // in its {}, a Check now button, and a switch whose state follows check_updates.
    a[6] = html_block(kRowIcon, html_escape(kUpdateLabel[lang]),
                      "aggiornamenti-nota", html_escape(with_value(kUpdateNote[lang], in.version)),
                      "<button type=\"button\" id=\"controlla-ora\">" + html_escape(kCheckNow[lang]) +
                          "</button><span class=\"interruttore\"><input type=\"checkbox\" role=\"switch\" "
                          "id=\"cerca-aggiornamenti\" " +
                          checked(in.check_updates) + "></span>");
  }
  if (in.tutorial_answered) {
    a[7] = "<button type=\"button\" id=\"tutorial-avviso\">" + html_escape(kNoticeAgain[lang]) + "</button>";
  }
  a[8] = default_pdf_note(in.default_pdf, lang);
  a[9] = checked(in.default_pdf.is_default);
  // The default-app switch carries the disabled attribute both when it is already on and when the
  // system does not support it.
  a[10] = in.default_pdf.is_default || !in.default_pdf.supported ? "disabled" : "";
  // Exactly one of the three zoom radios is checked: FitPage, FitWidth, or the third one for any
  // other value. The third includes an empty open_zoom, which stands for the last choice.
  a[11] = checked(in.open_zoom == OpenZoom::FitPage);
  a[12] = checked(in.open_zoom == OpenZoom::FitWidth);
  a[13] = checked(in.open_zoom != OpenZoom::FitPage && in.open_zoom != OpenZoom::FitWidth);
  a[14] = checked(in.notify);
  // Built from the Italian texts of kRows and localized on its own, because slot values are
  // inserted after the template was translated. The background switch is disabled while notify is
  // off.
  a[15] = localize_page(
      html_block(kRowIcon, "Anche a Ornel chiuso", "ricevuti-sempre-nota",
                 "Ornel resta nell'area di notifica e parte all'accesso a Windows, cos\u00ec l'avviso arriva sempre.",
                 "<span class=\"interruttore\"><input type=\"checkbox\" role=\"switch\" id=\"ricevuti-sempre\" " +
                     checked(in.background) + (in.notify ? "" : " disabled") + "></span>"),
      kRows, lang);
  // The display path is escaped once and reused as tooltip, label and data-cartella attribute. The
  // remove button therefore carries the displayed form of the path.
  for (const std::filesystem::path& folder : in.watched) {
    const std::string shown = escape_html(display_path(folder));
    a[16] += "<div class=\"mcp-cartella\"><span class=\"ico piccola\" aria-hidden=\"true\">" + std::string(kFolderIcon) +
             "</span><span title=\"" + shown + "\">" + shown +
             "</span><button type=\"button\" class=\"piccolo ricevuti-togli\" data-cartella=\"" + shown + "\">" +
             html_escape(kRemove[lang]) + "</button></div>";
  }
  // With no watched folder, the list is replaced by a warning that no notice will arrive.
  if (in.watched.empty()) a[16] = "<p class=\"nota avviso\">" + html_escape(kNoWatched[lang]) + "</p>";
  a[17] = escape_html(recents_note(in.recents, lang));
  a[18] = escape_html(kClearConfirm[lang]);
  // With no recent documents, the clear-list button is disabled.
  a[19] = in.recents == 0 ? "disabled" : "";
  a[20] = checked(in.remember_layout);
  a[21] = escape_html(kLayoutDone[lang]);
  a[22] = mcp_settings_panel_html(in.mcp, lang);
  // Inserted unquoted: either a decimal number or the literal null.
  a[23] = in.highlight ? std::to_string(*in.highlight) : "null";
  a[24] = std::string(CLOSE_ON_ESCAPE_JS);

  // Order matters here: the template is localized first and the values are filled in afterwards.
  // That way no path, version or handler name can be taken for a row of kRows.
  return fill_slots(localize_page(*templ, kRows, lang), a);
}

}  // namespace ornel
