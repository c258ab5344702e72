/*
 * Builds the received-file notice page by filling seven numbered slots in the embedded template
 * "ricevuto.html": the language code, localized button and heading texts, an inline icon and the
 * escaped file name. received_notice_page reads the latest received path from the app's
 * ReceivedPdfs state under its lock and takes its file name. It then passes that name with the
 * current UI language to received_notice_html. When the template is not embedded, the minimal page
 * is returned instead.
 */
#include "ui/received_page.h"

#include <array>
#include <optional>

#include <ornel/embedded_pages.h>

#include "core/html.h"
#include "core/paths.h"
#include "shell/states.h"
#include "ui/local_pages.h"

namespace ornel {
namespace {

constexpr Localized kHeading = {"File ricevuto", "File received", "Fichier reçu", "Datei empfangen",
                                "Archivo recibido"};
constexpr Localized kClose = {"Chiudi", "Close", "Fermer", "Schließen", "Cerrar"};
constexpr Localized kOpen = {"Apri", "Open", "Ouvrir", "Öffnen", "Abrir"};
constexpr Localized kNeverAgain = {"Non mostrare più questo messaggio",
                                   "Don’t show this message again", "Ne plus afficher ce message",
                                   "Diese Meldung nicht mehr anzeigen",
                                   "No volver a mostrar este mensaje"};

// A white document outline on a transparent background, 64 x 64 PNG.
constexpr std::string_view kDocumentIcon =
    "iVBORw0KGgoAAAANSUhEUgAAAEAAAABACAYAAACqaXHeAAAAiUlEQVR42u3WsQ3AMAwDwey/"
    "tFNlABcWGfi+"
    "VCPgKj6PJEnbrcNdD1CPsIb6BcBp2KsBvtvVAJUI0wB1CAmAKoQUQA1CEqACIQ0QR2gBiCFMDqHKxQgAQH6rAwAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAJh63hAAAJIk7fYCm0L0bl3fsnYAAAAASUVORK5CYII=";

// Fills the numbered slots "{0}" to "{N}" in one pass: a filled text is never read again.
std::string fill_slots(std::string_view templ, const std::array<std::string, 7>& args) {
  std::string out;
  out.reserve(templ.size() + 256);
  std::size_t i = 0;
  while (i < templ.size()) {
    // Only one digit between braces is a slot. "{12}" fails the check on templ[i + 2] and is
    // copied as text, and the bound i + 2 < size keeps a trailing "{3" from reading past the end.
    if (templ[i] == '{' && i + 2 < templ.size() && templ[i + 1] >= '0' && templ[i + 1] <= '9' &&
        templ[i + 2] == '}') {
      const std::size_t slot = static_cast<std::size_t>(templ[i + 1] - '0');
      // With seven arguments, only 0 to 6 are filled. "{7}", "{8}" and "{9}" fall through and are
      // copied literally.
      if (slot < args.size()) {
        out += args[slot];
        i += 3;
        continue;
      }
    }
    // Any other character, including a brace that starts no slot, is copied as it is.
    out += templ[i++];
  }
  return out;
}

}  // namespace

std::string received_notice_html(LanguageIndex language, std::string_view file_name) {
  const auto page = embedded::pages::find("ricevuto.html");
  if (!page) return std::string(kMinimalPage);
  // Guards the lookup in kLanguageCodes: an index past the table gets the Italian code.
  const std::size_t lang = language < kLanguageCodes.size() ? language : kItalian;
  // The order fixes the slot numbers: {0} language code, {1} heading, {2} close, {3} icon, {4}
  // escaped file name, {5} open, {6} never-again.
  const std::array<std::string, 7> args = {
      std::string(kLanguageCodes[lang]),
      std::string(localized(kHeading, language)),
      std::string(localized(kClose, language)),
      std::string(kDocumentIcon),
      escape_html(file_name),
      std::string(localized(kOpen, language)),
      std::string(localized(kNeverAgain, language)),
  };
  return fill_slots(*page, args);
}

std::string latest_received_name(host::App& app) {
  ReceivedPdfs* received = app.state<ReceivedPdfs>();
  if (received == nullptr) return {};
  std::optional<fs::path> latest;
  // When the lock cannot be taken, latest stays unset and the name comes back empty, as when
  // nothing was received.
  if (auto guard = received->latest.lock()) latest = **guard;
  return latest ? file_name_or_default(*latest) : std::string();
}

std::string received_notice_page(host::App& app) {
  return received_notice_html(ui_language(), latest_received_name(app));
}

}  // namespace ornel
