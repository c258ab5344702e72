/*
 * Builds the About page's HTML by filling the placeholders of an embedded page template with
 * localized texts, the editor's version data, the release notes, the module buttons and the window
 * icon as a Base64 PNG. about_html is the entry point and calls each of the other public builders.
 * A builder that has nothing to show returns an empty string, so its slot in the template stays
 * empty. Each text table holds one entry per language, and localized reads it with the caller's
 * language index. The icon is scaled and encoded once per process, and every later page reuses it.
 */
#include "ui/about_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <ornel/embedded_pages.h>

#include "access/app_context.h"
#include "core/base64.h"
#include "core/html.h"
#include "core/strings.h"
#include "platform/file_images.h"

namespace ornel {
namespace {

// Every table here lists five texts in the same language order, the Italian text first; localized
// picks one by language index.
constexpr Localized kTitle = {"Informazioni su Ornel PDF", "About Ornel PDF",
                              "À propos d’Ornel PDF", "Über Ornel PDF", "Acerca de Ornel PDF"};
constexpr Localized kVersionLabel = {"Versione", "Version", "Version", "Version", "Versión"};
constexpr Localized kTagline = {
    "I tuoi PDF, semplici come un foglio di carta", "Your PDFs, as simple as a sheet of paper",
    "Vos PDF, aussi simples qu’une feuille de papier", "Ihre PDFs, so einfach wie ein Blatt Papier",
    "Tus PDF, tan sencillos como una hoja de papel"};
constexpr Localized kAppTitle = {"Apri Ornel sul web", "Open Ornel on the web",
                                 "Ouvrir Ornel sur le web", "Ornel im Web öffnen",
                                 "Abrir Ornel en la web"};
constexpr Localized kAppText = {
    "Con lo stesso account usi anche Firma, Scan, Convert, OCR e Forms dal browser.",
    "With the same account you also use Sign, Scan, Convert, OCR and Forms in your browser.",
    "Avec le même compte, utilisez aussi Sign, Scan, Convert, OCR et Forms dans le navigateur.",
    "Mit demselben Konto nutzen Sie auch Sign, Scan, Convert, OCR und Forms im Browser.",
    "Con la misma cuenta usas también Firma, Scan, Convert, OCR y Forms en el navegador."};
constexpr Localized kSiteTitle = {"Scopri Ornel", "Discover Ornel", "Découvrir Ornel",
                                  "Ornel entdecken", "Descubre Ornel"};
constexpr Localized kSiteText = {
    "Guide, novità e prezzi di tutta la suite sul sito ufficiale.",
    "Guides, news and pricing for the whole suite on the official site.",
    "Guides, nouveautés et tarifs de toute la suite sur le site officiel.",
    "Anleitungen, Neuigkeiten und Preise der ganzen Suite auf der offiziellen Website.",
    "Guías, novedades y precios de toda la suite en el sitio oficial."};
constexpr Localized kModulesLabel = {"La suite Ornel", "The Ornel suite", "La suite Ornel",
                                     "Die Ornel-Suite", "La suite Ornel"};
constexpr Localized kTerms = {"Termini e condizioni ed EULA", "Terms and Conditions and EULA",
                              "Conditions générales et CLUF", "AGB und EULA",
                              "Términos y condiciones y EULA"};
constexpr Localized kPrivacy = {"Privacy", "Privacy", "Confidentialité", "Datenschutz",
                                "Privacidad"};
constexpr Localized kNever = {"Non aprire più questa finestra dopo gli aggiornamenti",
                              "Don’t open this window after updates",
                              "Ne plus ouvrir cette fenêtre après les mises à jour",
                              "Dieses Fenster nach Updates nicht mehr öffnen",
                              "No volver a abrir esta ventana tras las actualizaciones"};
constexpr Localized kClose = {"Chiudi", "Close", "Fermer", "Schließen", "Cerrar"};
constexpr Localized kCacheVersion = {"Versione cache", "Cache version", "Version du cache",
                                     "Cache-Version", "Versión de caché"};

// release_notes_html turns the first non-empty line into the heading, with its trailing colons
// dropped. Each later line becomes one list item, with its leading bullets dropped, so every
// translation must keep this shape.
constexpr Localized kReleaseNotes = {
    "Novità di questa versione:\n"
    "• Le finestre Informazioni, Preferenze e Assistenza si aprono più rapidamente\n"
    "• Il menu ? propone i video tutorial nella tua lingua\n"
    "• La lingua dell’editor si cambia dalle Preferenze senza riavviare\n",
    "What's new in this version:\n"
    "• The About, Preferences and Support windows open faster\n"
    "• The ? menu offers the video tutorials in your language\n"
    "• The editor language can be changed in Preferences without a restart\n",
    "Nouveautés de cette version :\n"
    "• Les fenêtres À propos, Préférences et Assistance s’ouvrent plus vite\n"
    "• Le menu ? propose les tutoriels vidéo dans votre langue\n"
    "• La langue de l’éditeur se change dans les Préférences sans redémarrer\n",
    "Neu in dieser Version:\n"
    "• Die Fenster Über, Einstellungen und Support öffnen sich schneller\n"
    "• Das Menü ? bietet die Video-Tutorials in Ihrer Sprache\n"
    "• Die Sprache des Editors lässt sich in den Einstellungen ohne Neustart ändern\n",
    "Novedades de esta versión:\n"
    "• Las ventanas Acerca de, Preferencias y Soporte se abren más rápido\n"
    "• El menú ? ofrece los vídeos tutoriales en tu idioma\n"
    "• El idioma del editor se cambia en Preferencias sin reiniciar\n",
};

// This inline icon goes before the release-notes heading; it draws with currentColor, so it takes
// the heading's text colour.
constexpr std::string_view kSparkle =
    R"(<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" )"
    R"(stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M12 3l1.9 5.1L19 )"
    R"(10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z"/><path d="M19 17v4M17 19h4"/></svg>)";

// Fills the %%CLOSE_ON_ESCAPE%% slot. Escape calls the page's chiudi function unless an earlier
// handler already called preventDefault, and this handler then marks the event as handled itself.
constexpr std::string_view kCloseOnEscape =
    "document.addEventListener(\"keydown\", function (e) {\n"
    "    if (e.key !== \"Escape\" || e.defaultPrevented) return;\n"
    "    e.preventDefault();\n"
    "    chiudi();\n"
    "  });";

// Makes one term/description pair. The label is escaped here, but the value goes in as given, so
// callers must pass markup they have already escaped.
std::string row(std::string_view label, std::string_view value_html) {
  return "<dt>" + html_escape(label) + "</dt><dd>" + std::string(value_html) + "</dd>";
}

// Returns an owning copy of the trimmed text, so the result outlives the view it came from.
std::string trim_text(std::string_view text) { return std::string(trim_unicode(text)); }

// Splits on '\n' and drops one trailing '\r' per line, so CRLF text gives the same lines as LF
// text. Empty lines are kept; callers skip them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
  }
  return out;
}

// Bilinear scaling of an RGBA picture (alpha not premultiplied, weighted by alpha).
std::vector<std::uint8_t> scale_rgba(std::span<const std::uint8_t> src, std::uint32_t sw,
                                     std::uint32_t sh, std::uint32_t size) {
  // The output is always a size x size square, whatever the source's aspect, because x and y are
  // mapped separately. The caller makes sure sw and sh are non-zero and that src holds sw*sh*4
  // bytes; the clamps and indexing below rely on that.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  auto at = [&](std::uint32_t x, std::uint32_t y, std::size_t c) {
    return static_cast<double>(src[(static_cast<std::size_t>(y) * sw + x) * 4 + c]);
  };
  for (std::uint32_t y = 0; y < size; ++y) {
    // Uses pixel-centre mapping: output row y samples source row (y+0.5)*sh/size-0.5, clamped to
    // the edges. With sh=512 and size=256, y=0 gives fy=0.5, so rows 0 and 1 weigh half each.
    // Upscaling 32 to 256 gives fy=-0.4375 for y=0, which is clamped to 0.
    const double fy = std::clamp((y + 0.5) * sh / size - 0.5, 0.0, sh - 1.0);
    const auto y0 = static_cast<std::uint32_t>(fy);
    // At the bottom edge y0 is the last row and ty is 0, so the repeated row y1 adds nothing.
    const std::uint32_t y1 = std::min(y0 + 1, sh - 1);
    const double ty = fy - y0;
    for (std::uint32_t x = 0; x < size; ++x) {
      const double fx = std::clamp((x + 0.5) * sw / size - 0.5, 0.0, sw - 1.0);
      const auto x0 = static_cast<std::uint32_t>(fx);
      const std::uint32_t x1 = std::min(x0 + 1, sw - 1);
      const double tx = fx - x0;
      // These are the bilinear weights of the top-left, top-right, bottom-left and bottom-right
      // neighbours; they always sum to 1.
      const double w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
      const std::uint32_t px[4] = {x0, x1, x0, x1};
      const std::uint32_t py[4] = {y0, y0, y1, y1};
      double alpha = 0;
      double rgb[3] = {0, 0, 0};
      for (std::size_t k = 0; k < 4; ++k) {
        // Colour is also weighted by each neighbour's alpha. Fully transparent pixels, whatever
        // colour they store, therefore do not bleed into the shape's edges.
        const double a = at(px[k], py[k], 3) * w[k];
        alpha += a;
        for (std::size_t c = 0; c < 3; ++c) rgb[c] += at(px[k], py[k], c) * a;
      }
      std::uint8_t* d = &out[(static_cast<std::size_t>(y) * size + x) * 4];
      for (std::size_t c = 0; c < 3; ++c) {
        // Dividing by the summed alpha turns the weighted sum back into non-premultiplied colour;
        // where all four neighbours are transparent, the colour is 0. Example: opaque red
        // (255,0,0,255) and transparent white at weight 0.5 each give alpha 127.5, colour 255,0,0,
        // and stored alpha 128.
        d[c] = static_cast<std::uint8_t>(alpha > 0 ? std::lround(rgb[c] / alpha) : 0);
      }
      d[3] = static_cast<std::uint8_t>(std::lround(alpha));
    }
  }
  return out;
}

}  // namespace

// The About window uses this for its title bar too, and about_html uses it for %%TITLE%%, so the
// window and the page share one text.
std::string_view about_title(LanguageIndex language) { return localized(kTitle, language); }

std::string_view release_notes_text(LanguageIndex language) {
  return localized(kReleaseNotes, language);
}

// The version row appears under the cache-version label. The build row joins the build time and
// the build id with a middle dot; the plain build value is used only when both are absent.
// Example: time "t" and id "b" give <span data-build-time="t">t</span> · b.
std::string about_details_html(const AboutPageValues& values, LanguageIndex language) {
  std::string rows;
  if (values.version) rows += row(localized(kCacheVersion, language), html_escape(*values.version));
  if (values.radaee) rows += row("RadaeePDF Framework", html_escape(*values.radaee));
  std::vector<std::string> parts;
  if (values.build_time) {
    const std::string t = html_escape(*values.build_time);
    // The same escaped time fills both the data-build-time attribute and the visible text.
    parts.push_back("<span data-build-time=\"" + t + "\">" + t + "</span>");
  }
  if (values.build_id) parts.push_back(html_escape(*values.build_id));
  if (parts.empty() && values.build) parts.push_back(html_escape(*values.build));
  if (!parts.empty()) {
    std::string joined = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) joined += " \u00b7 " + parts[i];
    rows += row("Build", joined);
  }
  // With no row at all the result is empty, so the %%DETAILS%% slot never holds an empty dl.
  if (rows.empty()) return {};
  return "<dl class=\"dati\">" + rows + "</dl>";
}

// Example with the English notes: the heading becomes "What's new in this version", followed by a
// space and kProgramVersion, and each bullet line becomes one li.
std::string release_notes_html(std::string_view notes) {
  std::optional<std::string> heading;
  std::string items;
  for (const std::string_view line : lines_of(notes)) {
    const std::string text = trim_text(line);
    if (text.empty()) continue;
    // The first non-empty line is always taken as the heading, even when it starts with a bullet.
    if (!heading) {
      std::string_view h = text;
      while (!h.empty() && h.back() == ':') h.remove_suffix(1);
      heading = trim_text(h);
      continue;
    }
    std::string_view item = text;
    while (item.starts_with("\u2022")) item.remove_prefix(std::string_view("\u2022").size());
    items += "<li>" + html_escape(trim_unicode(item)) + "</li>";
  }
  // A heading without any item drops the whole block. When items exist, heading is set, because
  // items are only collected after it.
  if (items.empty()) return {};
  return "<section class=\"novita\"><h2>" + std::string(kSparkle) + html_escape(*heading) + " " +
         std::string(kProgramVersion) + "</h2><ul>" + items + "</ul></section>";
}

std::string module_buttons_html(std::span<const SuiteModule> modules, bool duplicate,
                                LanguageIndex language) {
  // Each module's key goes into data-open and its localized description into the title tooltip.
  // The icon markup goes in unescaped inside a fixed 24x24 svg, so it must be svg child elements
  // drawn in that box.
  std::string out;
  for (const SuiteModule& m : modules) {
    out += "<button type=\"button\" class=\"modulo";
    if (duplicate) out += " doppio";
    out += "\" data-open=\"" + html_escape(m.key) + "\" title=\"" +
           html_escape(localized(m.description, language)) + "\"";
    // The duplicate list also carries the "doppio" class, so a keyboard or screen-reader user
    // meets each module only once.
    if (duplicate) out += " aria-hidden=\"true\" tabindex=\"-1\"";
    out +=
        "><svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\" aria-hidden=\"true\">";
    out += m.icon;
    out += "</svg>" + html_escape(m.name) + "</button>";
  }
  return out;
}

const std::string& about_icon_base64() {
  // The icon is built on the first call and kept for the process; static initialisation runs once
  // even with concurrent callers. A missing icon gives an empty string, which is kept too.
  static const std::string icon = [] {
    const AppContext& context = app_context();
    const auto& rgba = context.window_icon_rgba;
    const std::uint32_t w = context.window_icon_width;
    const std::uint32_t h = context.window_icon_height;
    // The buffer must hold at least w*h*4 bytes for scale_rgba's reads; any extra bytes are
    // ignored.
    if (w == 0 || h == 0 || rgba.size() < static_cast<std::size_t>(w) * h * 4) return std::string();
    // The result is always 256x256, scaled up or down from the window icon. A failed PNG encode
    // also leaves the icon empty.
    const auto png = platform::encode_png_rgba(scale_rgba(rgba, w, h, 256), 256, 256);
    return png ? base64_encode(std::span<const std::uint8_t>(*png)) : std::string();
  }();
  return icon;
}

std::string about_html(const AboutPageValues& values, LanguageIndex language) {
  // Without the embedded template the page is empty, and the replacements below then find nothing.
  const auto page = embedded::pages::find("informazioni.html");
  std::string out = page ? std::string(*page) : std::string();
  // The button list is written twice, the second time as the duplicate copy.
  const std::string modules = module_buttons_html(suite_modules(), false, language) +
                              module_buttons_html(suite_modules(), true, language);
  // Values from the request and the notes are escaped by their builders. %%NEVER_CHECKED%% becomes
  // "checked" when auto_open is false, so the box shows the stored choice.
  const std::pair<std::string_view, std::string> fills[] = {
      {"%%LANG%%", std::string(kLanguageCodes[language])},
      {"%%TITLE%%", std::string(about_title(language))},
      {"%%ICON%%", about_icon_base64()},
      {"%%VERSION_LINE%%", html_escape(std::string(localized(kVersionLabel, language)) + " " +
                                       std::string(kProgramVersion))},
      {"%%DETAILS%%", about_details_html(values, language)},
      {"%%NEWS%%", release_notes_html(release_notes_text(language))},
      {"%%TAGLINE%%", std::string(localized(kTagline, language))},
      {"%%APP_TITLE%%", std::string(localized(kAppTitle, language))},
      {"%%APP_TEXT%%", std::string(localized(kAppText, language))},
      {"%%SITE_TITLE%%", std::string(localized(kSiteTitle, language))},
      {"%%SITE_TEXT%%", std::string(localized(kSiteText, language))},
      {"%%MODULES_LABEL%%", std::string(localized(kModulesLabel, language))},
      {"%%MODULES%%", modules},
      {"%%TERMS%%", std::string(localized(kTerms, language))},
      {"%%PRIVACY%%", std::string(localized(kPrivacy, language))},
      {"%%NEVER_CHECKED%%", values.auto_open ? std::string() : std::string("checked")},
      {"%%NEVER%%", std::string(localized(kNever, language))},
      {"%%CLOSE%%", std::string(localized(kClose, language))},
      {"%%CLOSE_ON_ESCAPE%%", std::string(kCloseOnEscape)},
  };
  // Replacements run in table order over the whole page, so a value that contains a later
  // placeholder's text gets filled as well.
  for (const auto& [placeholder, value] : fills) out = replace_all(out, placeholder, value);
  return out;
}

}  // namespace ornel
