// The support page: the template filled with the UI language, the title and the page data
// (the request kind and source window, the attachable document, the MCP trace, the built-in
// request types, the remembered sender, the privacy address and the page's texts).
#include "ui/support_page.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <ornel/embedded_pages.h>

#include "core/atomic_file.h"
#include "core/html.h"

namespace ornel {

namespace {

// One entry of the page's text table: the key it gets in the "texts" object and its five
// translations.
struct TextRow {
  std::string_view key;
  Localized texts;
};

// The page's texts, one row per member, in the five UI languages.
const TextRow kSupportTexts[] = {
    {"heading",
     {"Richiedi assistenza",
      "Request support",
      "Demander de l’aide",
      "Support anfragen",
      "Solicitar soporte"}},
    {"sub",
     {"Invia una richiesta al nostro team: ti rispondiamo per email all’indirizzo che indichi.",
      "Send a request to our team: we reply by email to the address you give.",
      "Envoyez une demande à notre équipe : nous répondons par e-mail à l’adresse indiquée.",
      "Senden Sie eine Anfrage an unser Team: Wir antworten per E-Mail an die angegebene Adresse.",
      "Envía una solicitud a nuestro equipo: te respondemos por correo a la dirección que indiques."}},
    {"type",
     {"Tipo di richiesta",
      "Request type",
      "Type de demande",
      "Art der Anfrage",
      "Tipo de solicitud"}},
    {"email",
     {"Email *",
      "Email *",
      "E-mail *",
      "E-Mail *",
      "Correo electrónico *"}},
    {"accountEmail",
     {"L’email del tuo account Ornel: ti rispondiamo lì.",
      "Your Ornel account email: we reply there.",
      "L’e-mail de votre compte Ornel : nous y répondons.",
      "Die E-Mail Ihres Ornel-Kontos: Wir antworten dorthin.",
      "El correo de tu cuenta de Ornel: te respondemos allí."}},
    {"noAccountEmail",
     {"Il tuo account Ornel non ha un indirizzo email: scrivi quello a cui risponderti (puoi aggiungerlo nel profilo).",
      "Your Ornel account has no email address: type the one we should reply to (you can add it to your profile).",
      "Votre compte Ornel n’a pas d’adresse e-mail : saisissez celle à laquelle vous répondre (vous pouvez l’ajouter au profil).",
      "Ihr Ornel-Konto hat keine E-Mail-Adresse: Geben Sie die für die Antwort ein (Sie können sie im Profil hinzufügen).",
      "Tu cuenta de Ornel no tiene dirección de correo: escribe la que debemos usar (puedes añadirla en el perfil)."}},
    {"typeEmail",
     {"Non hai fatto l’accesso a Ornel: scrivi l’email a cui risponderti.",
      "You are not signed in to Ornel: type the email we should reply to.",
      "Vous n’êtes pas connecté à Ornel : saisissez l’e-mail auquel vous répondre.",
      "Sie sind nicht bei Ornel angemeldet: Geben Sie die E-Mail für die Antwort ein.",
      "No has iniciado sesión en Ornel: escribe el correo al que responderte."}},
    {"name",
     {"Nome (facoltativo)",
      "Name (optional)",
      "Nom (facultatif)",
      "Name (optional)",
      "Nombre (opcional)"}},
    {"subject",
     {"Oggetto *",
      "Subject *",
      "Objet *",
      "Betreff *",
      "Asunto *"}},
    {"subjectHint",
     {"In poche parole, di cosa si tratta",
      "In a few words, what it is about",
      "En quelques mots, de quoi s’agit-il",
      "In wenigen Worten, worum es geht",
      "En pocas palabras, de qué se trata"}},
    {"message",
     {"Messaggio *",
      "Message *",
      "Message *",
      "Nachricht *",
      "Mensaje *"}},
    {"messageHint",
     {"Descrivi cosa è successo, cosa ti aspettavi e con quale documento.",
      "Describe what happened, what you expected and with which document.",
      "Décrivez ce qui s’est passé, ce que vous attendiez et avec quel document.",
      "Beschreiben Sie, was passiert ist, was Sie erwartet haben und mit welchem Dokument.",
      "Describe qué ha ocurrido, qué esperabas y con qué documento."}},
    {"includePdf",
     {"Allega il PDF aperto (%s)",
      "Attach the open PDF (%s)",
      "Joindre le PDF ouvert (%s)",
      "Geöffnete PDF anhängen (%s)",
      "Adjuntar el PDF abierto (%s)"}},
    {"noPdf",
     {"Nessun PDF aperto da allegare in questa finestra (i documenti dell’archivio Ornel e quelli oltre 25 MB non si allegano).",
      "No open PDF to attach in this window (documents from the Ornel archive and files over 25 MB can’t be attached).",
      "Aucun PDF ouvert à joindre dans cette fenêtre (les documents de l’archive Ornel et ceux de plus de 25 Mo ne peuvent pas être joints).",
      "Kein geöffnetes PDF zum Anhängen in diesem Fenster (Dokumente aus dem Ornel-Archiv und Dateien über 25 MB können nicht angehängt werden).",
      "No hay ningún PDF abierto que adjuntar en esta ventana (los documentos del archivo de Ornel y los de más de 25 MB no se adjuntan)."}},
    {"includeLogs",
     {"Allega i log dell’editor (messaggi tecnici della sessione, senza percorsi personali)",
      "Attach the editor logs (technical messages from this session, personal paths removed)",
      "Joindre les journaux de l’éditeur (messages techniques de la session, sans chemins personnels)",
      "Editor-Protokolle anhängen (technische Meldungen dieser Sitzung, ohne persönliche Pfade)",
      "Adjuntar los registros del editor (mensajes técnicos de la sesión, sin rutas personales)"}},
    {"includeMcpTrace",
     {"Allega il tracciato MCP (comandi e risposte scambiati con l’assistente: può contenere testo dei documenti)",
      "Attach the MCP trace (commands and answers exchanged with the assistant: it may contain text from documents)",
      "Joindre le journal MCP (commandes et réponses échangées avec l’assistant : il peut contenir du texte des documents)",
      "MCP-Protokoll anhängen (Befehle und Antworten mit dem Assistenten: kann Text aus Dokumenten enthalten)",
      "Adjuntar el registro MCP (comandos y respuestas intercambiados con el asistente: puede contener texto de los documentos)"}},
    {"attachHint",
     {"Il PDF e i log ci aiutano a riprodurre il problema.",
      "The PDF and logs help us reproduce the problem.",
      "Le PDF et les journaux nous aident à reproduire le problème.",
      "PDF und Protokolle helfen uns, das Problem nachzustellen.",
      "El PDF y los registros nos ayudan a reproducir el problema."}},
    {"diag",
     {"Includi le informazioni di diagnostica (versione, sistema, lingua)",
      "Include diagnostic information (version, system, language)",
      "Inclure les informations de diagnostic (version, système, langue)",
      "Diagnoseinformationen beifügen (Version, System, Sprache)",
      "Incluir la información de diagnóstico (versión, sistema, idioma)"}},
    {"privacy",
     {"Inviando accetto che l’email e i dati indicati siano usati per rispondere alla richiesta.",
      "By sending I agree that my email and the data provided are used to answer this request.",
      "En envoyant, j’accepte que mon e-mail et les données indiquées soient utilisés pour répondre à la demande.",
      "Mit dem Senden stimme ich zu, dass meine E-Mail und die angegebenen Daten zur Beantwortung der Anfrage verwendet werden.",
      "Al enviar acepto que mi correo y los datos indicados se usen para responder a la solicitud."}},
    {"privacyLink",
     {"Informativa privacy",
      "Privacy policy",
      "Politique de confidentialité",
      "Datenschutzerklärung",
      "Política de privacidad"}},
    {"cancel",
     {"Annulla",
      "Cancel",
      "Annuler",
      "Abbrechen",
      "Cancelar"}},
    {"send",
     {"Invia richiesta",
      "Send request",
      "Envoyer la demande",
      "Anfrage senden",
      "Enviar solicitud"}},
    {"sending",
     {"Invio in corso…",
      "Sending…",
      "Envoi en cours…",
      "Wird gesendet…",
      "Enviando…"}},
    {"copy",
     {"Copia",
      "Copy",
      "Copier",
      "Kopieren",
      "Copiar"}},
    {"close",
     {"Chiudi",
      "Close",
      "Fermer",
      "Schließen",
      "Cerrar"}},
    {"doneTitle",
     {"Richiesta inviata",
      "Request sent",
      "Demande envoyée",
      "Anfrage gesendet",
      "Solicitud enviada"}},
    {"doneRef",
     {"Riferimento",
      "Reference",
      "Référence",
      "Referenz",
      "Referencia"}},
    {"doneMail",
     {"Ti abbiamo scritto a %s: conserva l’email, il supporto ti risponderà lì.",
      "We have emailed %s: keep that email, support will reply there.",
      "Nous avons écrit à %s : conservez cet e-mail, le support vous répondra là.",
      "Wir haben an %s geschrieben: Bewahren Sie diese E-Mail auf, der Support antwortet dort.",
      "Te hemos escrito a %s: conserva ese correo, el soporte te responderá allí."}},
    {"doneNoMail",
     {"La richiesta è arrivata, ma non siamo riusciti a mandarti l’email di conferma: conserva il riferimento.",
      "Your request was received, but we could not send you the confirmation email: keep the reference.",
      "Votre demande est arrivée, mais nous n’avons pas pu vous envoyer l’e-mail de confirmation : conservez la référence.",
      "Ihre Anfrage ist angekommen, aber wir konnten Ihnen keine Bestätigungs-E-Mail senden: Bewahren Sie die Referenz auf.",
      "La solicitud ha llegado, pero no hemos podido enviarte el correo de confirmación: conserva la referencia."}},
    {"doneAttachFailed",
     {"Non accettati (formato o dimensione): %s",
      "Not accepted (type or size): %s",
      "Non acceptés (format ou taille) : %s",
      "Nicht akzeptiert (Format oder Größe): %s",
      "No aceptados (formato o tamaño): %s"}},
    {"doneNext",
     {"Il nostro team ti contatterà al più presto per email.",
      "Our team will contact you by email as soon as possible.",
      "Notre équipe vous contactera par e-mail dès que possible.",
      "Unser Team meldet sich so bald wie möglich per E-Mail.",
      "Nuestro equipo te contactará por correo lo antes posible."}},
    {"errRequired",
     {"Campo obbligatorio",
      "Required field",
      "Champ obligatoire",
      "Pflichtfeld",
      "Campo obligatorio"}},
    {"errEmail",
     {"Indirizzo email non valido",
      "Invalid email address",
      "Adresse e-mail non valide",
      "Ungültige E-Mail-Adresse",
      "Dirección de correo no válida"}},
    {"errShort",
     {"Almeno %d caratteri",
      "At least %d characters",
      "Au moins %d caractères",
      "Mindestens %d Zeichen",
      "Al menos %d caracteres"}},
    {"errLong",
     {"Al massimo %d caratteri",
      "At most %d characters",
      "Au maximum %d caractères",
      "Höchstens %d Zeichen",
      "Como máximo %d caracteres"}},
    {"errFields",
     {"Controlla i campi evidenziati.",
      "Check the highlighted fields.",
      "Vérifiez les champs signalés.",
      "Prüfen Sie die markierten Felder.",
      "Revisa los campos marcados."}},
    {"errNetwork",
     {"Non riesco a raggiungere il servizio. Controlla la connessione e riprova: quello che hai scritto resta qui.",
      "The service cannot be reached. Check your connection and try again: what you wrote stays here.",
      "Le service est inaccessible. Vérifiez la connexion et réessayez : votre texte reste ici.",
      "Der Dienst ist nicht erreichbar. Prüfen Sie die Verbindung und versuchen Sie es erneut: Ihr Text bleibt erhalten.",
      "No se puede contactar con el servicio. Comprueba la conexión y vuelve a intentarlo: lo que has escrito se queda aquí."}},
    {"errQuota",
     {"Hai aperto troppe richieste in poco tempo: riprova più tardi.",
      "Too many requests in a short time: please try again later.",
      "Trop de demandes en peu de temps : réessayez plus tard.",
      "Zu viele Anfragen in kurzer Zeit: Bitte versuchen Sie es später erneut.",
      "Has abierto demasiadas solicitudes en poco tiempo: inténtalo más tarde."}},
    {"errForbidden",
     {"Il servizio di assistenza non è disponibile in questa versione dell’app: aggiornala.",
      "The support service is not available in this version of the app: please update it.",
      "Le service d’assistance n’est pas disponible dans cette version de l’application : mettez-la à jour.",
      "Der Support-Dienst ist in dieser App-Version nicht verfügbar: Bitte aktualisieren Sie sie.",
      "El servicio de soporte no está disponible en esta versión de la aplicación: actualízala."}},
    {"errServer",
     {"Il servizio non ha risposto correttamente. Riprova fra qualche minuto.",
      "The service did not respond correctly. Please try again in a few minutes.",
      "Le service n’a pas répondu correctement. Réessayez dans quelques minutes.",
      "Der Dienst hat nicht korrekt geantwortet. Bitte versuchen Sie es in einigen Minuten erneut.",
      "El servicio no ha respondido correctamente. Inténtalo de nuevo en unos minutos."}},
    {"errNotConfigured",
     {"Il servizio di assistenza non è ancora collegato a questa versione dell’app.",
      "The support service is not yet connected to this version of the app.",
      "Le service d’assistance n’est pas encore relié à cette version de l’application.",
      "Der Support-Dienst ist mit dieser App-Version noch nicht verbunden.",
      "El servicio de soporte aún no está conectado a esta versión de la aplicación."}},
};

// The window's HTML title, which support_page_html escapes. Its strings are the same as the
// "heading" row's.
constexpr Localized kSupportTitle = {"Richiedi assistenza", "Request support", "Demander de l’aide",
                                     "Support anfragen", "Solicitar soporte"};
// Labels of the two request types in the page data. Their ids "tecnica" and "commerciale" stay
// Italian in every language.
constexpr Localized kTechnicalLabel = {"Assistenza tecnica", "Technical support",
                                       "Assistance technique", "Technischer Support",
                                       "Soporte técnico"};
constexpr Localized kSalesLabel = {"Assistenza commerciale", "Sales support",
                                   "Assistance commerciale", "Vertrieb", "Soporte comercial"};

}  // namespace

// Turns the whole table into one JSON object, mapping each key to its text in the language. All 41
// keys are distinct, so no row overwrites another. Texts with "%s" or "%d" are copied unfilled.
Json support_page_texts(LanguageIndex language) {
  Json texts = Json::object();
  for (const TextRow& row : kSupportTexts)
    texts[std::string(row.key)] = std::string(localized(row.texts, language));
  return texts;
}

std::string_view support_page_title(LanguageIndex language) {
  return localized(kSupportTitle, language);
}

// Returns the saved sender's name only when the file in the data folder parses as a JSON object
// whose "email" and "name" are both strings. Every other outcome gives an empty string.
std::string remembered_sender_name(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return {};
  // read_file_capped gets a cap of 1 << 20 = 1,048,576 bytes. When it yields nothing, the name is
  // empty.
  const auto text = read_file_capped(*data_dir / "support-sender.json", 1 << 20);
  if (!text) return {};
  auto sender = parse_json_strict(*text);
  // Valid JSON that is not an object, such as an array or a string, also gives an empty name.
  if (!sender || !sender->is_object()) return {};
  const auto email = sender->find("email");
  const auto name = sender->find("name");
  // Only the name is returned, yet the email must be present and be a string, so a file holding
  // just a name does not count as a sender. An empty name string passes and is returned as it is.
  if (email == sender->end() || !email->is_string() || name == sender->end() || !name->is_string())
    return {};
  return name->get<std::string>();
}

// True only when the trace file's size can be read and is above zero. A missing folder, a missing
// file or a filesystem error gives false, and the error_code overload keeps file_size from
// throwing.
bool mcp_trace_present(const std::optional<std::filesystem::path>& mcp_folder) {
  if (!mcp_folder) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(*mcp_folder / "trace.jsonl", ec);
  return !ec && size > 0;
}

Json support_page_data(const SupportPageInputs& inputs, LanguageIndex language) {
  Json data = Json::object();
  // Any kind other than exactly "commerciale" becomes "tecnica", the empty string included.
  data["tipo"] = inputs.kind == "commerciale" ? "commerciale" : "tecnica";
  data["source"] = inputs.source;
  // An absent name and an empty name both become JSON null, so the page sees one no-document case.
  data["pdfName"] = inputs.pdf_name && !inputs.pdf_name->empty() ? Json(*inputs.pdf_name) : Json(nullptr);
  data["mcpTrace"] = inputs.mcp_trace;
  // Technical first, then sales. Each entry pairs a fixed id, the same values "tipo" can take
  // above, with its label in the language.
  data["types"] = Json::array({
      Json{{"id", "tecnica"}, {"label", std::string(localized(kTechnicalLabel, language))}},
      Json{{"id", "commerciale"}, {"label", std::string(localized(kSalesLabel, language))}},
  });
  data["senderName"] = inputs.sender_name;
  data["privacyUrl"] = inputs.privacy_url;
  // The full text set is sent every time, whatever the kind or the attachment state.
  data["texts"] = support_page_texts(language);
  return data;
}

// Fills the embedded "assistenza.html" with the escaped title, the page data and the language
// code. Without the template, the minimal page is returned and the inputs go unused.
std::string support_page_html(const SupportPageInputs& inputs, LanguageIndex language) {
  const auto templ = embedded::pages::find("assistenza.html");
  if (!templ) return std::string(kMinimalPage);
  // kLanguageCodes is indexed with language directly, so the caller must pass an index inside the
  // table. Unlike received_notice_html, this function has no fallback to Italian.
  return fill_placeholder_template(*templ, html_escape(support_page_title(language)),
                                   support_page_data(inputs, language),
                                   kLanguageCodes[language]);
}

}  // namespace ornel
