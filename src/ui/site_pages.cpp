/*
 * Maps the About window's target keys to addresses on the product site. A fixed table of six suite
 * modules holds each module's key, name, localized tooltip, SVG markup and two page slugs.
 * suite_modules hands the table out, and site_page_url searches it after the fixed keys "app",
 * "site" and "privacy". Every address starts with kProductWebsite plus a language part. site_base
 * adds "en/" for any non-Italian language, while privacy_page_url uses the language's own code as
 * the folder.
 */
#include "ui/site_pages.h"

#include <array>

#include "shell/desktop_env.h"

namespace ornel {
namespace {

// suite_modules returns the entries in this order. Only firma has a different slug outside
// Italian: "ornel-sign/" instead of "ornel-firma/".
constexpr auto kModules = std::to_array<SuiteModule>({
    {"pdf",
     "Ornel PDF",
     {"Modifica, annota e firma i PDF", "Edit, annotate and sign PDFs",
      "Modifiez, annotez et signez vos PDF", "PDFs bearbeiten, kommentieren und unterschreiben",
      "Edita, anota y firma PDF"},
     R"(<path d="M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z"/><path d="M14 3v6h6"/>)",
     "ornel-pdf/",
     "ornel-pdf/"},
    {"firma",
     "Ornel Firma",
     {"Firme elettroniche con valore legale", "Legally valid electronic signatures",
      "Signatures électroniques à valeur légale", "Rechtsgültige elektronische Signaturen",
      "Firmas electrónicas con validez legal"},
     R"(<path d="M3 17c3-3 5-9 8-9s-1 9 2 9 3-4 5-4 2 2 3 2"/><path d="M3 21h18"/>)",
     "ornel-firma/",
     "ornel-sign/"},
    {"scan",
     "Ornel Scan",
     {"Scansiona documenti dal telefono", "Scan documents with your phone",
      "Numérisez vos documents avec le téléphone", "Dokumente mit dem Handy scannen",
      "Escanea documentos con el móvil"},
     R"(<path d="M4 7V5a1 1 0 0 1 1-1h2M17 4h2a1 1 0 0 1 1 1v2M20 17v2a1 1 0 0 1-1 1h-2M7 20H5a1 1 0 0 1-1-1v-2"/><path d="M4 12h16"/>)",
     "ornel-scan/",
     "ornel-scan/"},
    {"converti",
     "Ornel Convert",
     {"Converti PDF in Word, Excel e immagini", "Convert PDFs to Word, Excel and images",
      "Convertissez les PDF en Word, Excel et images", "PDFs in Word, Excel und Bilder umwandeln",
      "Convierte PDF a Word, Excel e imágenes"},
     R"(<path d="M4 9h13l-4-4M20 15H7l4 4"/>)",
     "ornel-convert/",
     "ornel-convert/"},
    {"ocr",
     "Ornel OCR",
     {"Rendi ricercabili i testi scansionati", "Make scanned text searchable",
      "Rendez les textes numérisés consultables", "Gescannte Texte durchsuchbar machen",
      "Haz que el texto escaneado se pueda buscar"},
     R"(<circle cx="11" cy="11" r="7"/><path d="M21 21l-5-5M8 11h6"/>)",
     "ornel-ocr/",
     "ornel-ocr/"},
    {"moduli",
     "Ornel Forms",
     {"Crea e compila moduli PDF", "Create and fill in PDF forms",
      "Créez et remplissez des formulaires PDF", "PDF-Formulare erstellen und ausfüllen",
      "Crea y rellena formularios PDF"},
     R"(<rect x="4" y="3" width="16" height="18" rx="2"/><path d="M8 8h8M8 12h8M8 16h5"/>)",
     "ornel-forms/",
     "ornel-forms/"},
});

}  // namespace

std::span<const SuiteModule> suite_modules() { return kModules; }

std::string site_base(LanguageIndex language) {
  std::string base(kProductWebsite);
  // All four non-Italian languages share the English pages, so German and French get the same base
  // as English.
  if (language != kItalian) base += "en/";
  return base;
}

std::string privacy_page_url(LanguageIndex language) {
  std::string url(kProductWebsite);
  // The bound check keeps an index outside kLanguageCodes from being read, and such an index gets
  // the Italian address. Any other language gives the base, then its code, then "/ornel-privacy/".
  if (language != kItalian && language < kLanguageCodes.size()) {
    url += kLanguageCodes[language];
    url += "/";
  }
  return url + "ornel-privacy/";
}

// Unlike the other site addresses, this one has no trailing slash and no language part.
std::string terms_page_url() { return std::string(kProductWebsite) + "ornel-tc"; }

// Keys are compared exactly, and the three fixed keys are tried before the module table.
std::optional<std::string> site_page_url(std::string_view key, LanguageIndex language) {
  if (key == "app") return std::string(kWebAppHome);
  if (key == "site") return site_base(language);
  if (key == "privacy") return privacy_page_url(language);
  for (const SuiteModule& module : kModules) {
    if (module.key == key) {
      // For example, "firma" in English gives kProductWebsite + "en/" + "ornel-sign/". In Italian
      // it gives kProductWebsite + "ornel-firma/".
      return site_base(language) +
             std::string(language == kItalian ? module.slug_italian : module.slug_other);
    }
  }
  return std::nullopt;
}

}  // namespace ornel
