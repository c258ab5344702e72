/*
 * Serves and assembles the program's own HTML pages. A path is matched to a LocalPage by
 * substring, and LocalPageServer runs that page's builder or falls back to the minimal page. The
 * builders use the helpers here to translate Italian master pages by fragment replacement, fill
 * placeholder templates with script-safe JSON, read query parameters and emit shared markup.
 */
#include "ui/local_pages.h"

#include <algorithm>
#include <vector>

#include <ornel/embedded_pages.h>

#include "core/html.h"
#include "core/strings.h"

namespace ornel {
namespace {

// Replacement rows for the start page master; column 0 must appear verbatim in the embedded
// master, or that row changes nothing.
constexpr Replacement kStartRows[] = {
    {"Download di Ornel PDF…", "Loading Ornel PDF…", "Chargement d’Ornel PDF…", "Ornel PDF wird geladen…",
     "Cargando Ornel PDF…"},
};

// Rows for the unreachable page; some Italian fragments contain others, e.g. "Riprova" inside the
// still-unreachable message, which is why localize_page applies longer fragments first.
constexpr Replacement kUnreachableRows[] = {
    {"Ornel non è raggiungibile", "Ornel can’t be reached", "Ornel est inaccessible", "Ornel ist nicht erreichbar",
     "No se puede acceder a Ornel"},
    {"Controlla la connessione a Internet e riprova. Se il problema continua, il servizio potrebbe essere "
     "momentaneamente non disponibile.",
     "Check your internet connection and try again. If the problem persists, the service may be temporarily "
     "unavailable.",
     "Vérifiez votre connexion Internet et réessayez. Si le problème persiste, le service est peut-être "
     "momentanément indisponible.",
     "Prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut. Besteht das Problem weiter, ist der Dienst "
     "vielleicht vorübergehend nicht verfügbar.",
     "Comprueba la conexión a Internet y vuelve a intentarlo. Si el problema continúa, puede que el servicio no "
     "esté disponible en este momento."},
    {"Connessione in corso…", "Connecting…", "Connexion…", "Verbindung wird hergestellt…", "Conectando…"},
    {"Download di Ornel PDF…", "Loading Ornel PDF…", "Chargement d’Ornel PDF…", "Ornel PDF wird geladen…",
     "Cargando Ornel PDF…"},
    {"Ancora non raggiungibile. Riprova tra qualche istante.", "Still unreachable. Try again in a moment.",
     "Toujours inaccessible. Réessayez dans quelques instants.",
     "Weiterhin nicht erreichbar. Versuchen Sie es gleich noch einmal.",
     "Sigue sin estar disponible. Vuelve a intentarlo en unos instantes."},
    {"Riprova", "Try again", "Réessayer", "Erneut versuchen", "Reintentar"},
};

// A page absent from the embedded set gives the minimal page rather than an empty body.
std::string embedded_page(std::string_view name) {
  const auto page = embedded::pages::find(name);
  return page ? std::string(*page) : std::string(kMinimalPage);
}

// Plus signs become spaces before percent decoding, so an encoded %2B still decodes to a literal
// plus.
std::string form_decode(std::string_view text) { return percent_decode(replace_all(text, "+", " ")); }

}  // namespace

std::optional<LocalPage> local_page_for_path(std::string_view path) {
  // Matching is by substring in kLocalPages order: "/preferenze/avvio" yields Preferences, because
  // "preferenze" is tried before "avvio"; a path holding none of the names yields nullopt.
  for (const auto& [name, page] : kLocalPages) {
    if (path.find(name) != std::string_view::npos) return page;
  }
  return std::nullopt;
}

LocalPageServer::LocalPageServer() {
  set_builder(LocalPage::Start, [](const LocalPageRequest&) { return start_page_html(); });
  set_builder(LocalPage::Unreachable, [](const LocalPageRequest&) { return unreachable_page_html(); });
}

void LocalPageServer::set_builder(LocalPage page, LocalPageBuilder builder) {
  // The enum value is the slot index, so the LocalPage order and the kLocalPages size must agree;
  // a later call for the same page replaces the builder.
  m_builders[static_cast<std::size_t>(page)] = std::move(builder);
}

LocalPageResponse LocalPageServer::serve(const LocalPageRequest& request) const {
  LocalPageResponse response;
  // An empty path is read as "/", which contains no page name and so ends in the minimal page.
  const std::string_view path = request.path.empty() ? std::string_view("/") : std::string_view(request.path);
  const auto page = local_page_for_path(path);
  const LocalPageBuilder* builder = page ? &m_builders[static_cast<std::size_t>(*page)] : nullptr;
  // An unknown path, or a known page with no builder (Support, unless one is set), answers the
  // minimal page with status 200 and the HTML content type.
  if (builder == nullptr || !*builder) {
    response.body = std::string(kMinimalPage);
    return response;
  }
  try {
    response.body = (*builder)(request);
  } catch (const std::exception&) {
    // A page that cannot be assembled: an empty answer, never an error status.
    response.content_type.clear();
    response.body.clear();
  }
  return response;
}

std::string localize_page(std::string_view master, std::span<const Replacement> table, LanguageIndex language) {
  std::string page(master);
  const std::string_view attr = "lang=\"it\"";
  // Only the first lang="it" is rewritten; any later ones keep the Italian code.
  if (const auto pos = page.find(attr); pos != std::string::npos) {
    page.replace(pos, attr.size(), "lang=\"" + std::string(kLanguageCodes[language]) + "\"");
  }
  // The master is already Italian, so no rows are applied for it.
  if (language == kItalian) return page;
  std::vector<const Replacement*> rows;
  for (const Replacement& row : table) rows.push_back(&row);
  // Sorting pointers by Italian length, longest first, keeps a short fragment from altering a
  // longer one before that one is matched; stable_sort keeps table order among equal lengths.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Replacement* a, const Replacement* b) { return (*a)[0].size() > (*b)[0].size(); });
  for (const Replacement* row : rows) page = replace_all(page, (*row)[0], (*row)[language]);
  return page;
}

std::string localize_page(std::string_view master, std::span<const Replacement> table) {
  return localize_page(master, table, ui_language());
}

std::string page_data_text(const Json& data) {
  // "<" only stands inside JSON strings, where both replacements read back as the same text.
  return replace_all(replace_all(dump_compact(data), "</", "<\\/"), "<!--", "\\u003c!--");
}

std::string fill_placeholder_template(std::string_view templ, std::string_view title, const Json& data,
                                      std::string_view language_code) {
  // Data goes in last, so placeholder-like text inside the JSON is left as it is, while a title
  // containing __DATI__ would itself be filled.
  std::string page = replace_all(templ, "__LANG__", language_code);
  page = replace_all(page, "__TITLE__", title);
  return replace_all(page, "__DATI__", page_data_text(data));
}

std::optional<std::string> query_param(const LocalPageRequest& request, std::string_view name) {
  if (!request.query) return std::nullopt;
  for (const std::string_view pair : split(*request.query, '&')) {
    const std::size_t eq = pair.find('=');
    const std::string key = form_decode(pair.substr(0, eq));
    if (key != name) continue;
    // Pairs are split on the first '=': for "a=1&flag&b=x+y%21", flag gives "" (no '='), b gives
    // "x y!", and a repeated name returns its first value.
    return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

std::string escaped_fragment(std::string_view class_name, std::string_view text) {
  return "<span class=\"tag " + std::string(class_name) + "\">" + html_escape(text) + "</span>";
}

std::string html_block(std::string_view icon, std::string_view label, std::string_view note_id,
                       std::string_view note, std::string_view control) {
  // Every argument is inserted as given, so callers pass already-escaped text and markup; an empty
  // note_id leaves the note without an id attribute.
  std::string out = "\n  <div class=\"impostazione\">";
  out += icon;
  out += "<div class=\"testo\"><label>";
  out += label;
  out += "</label><p class=\"nota\"";
  if (!note_id.empty()) {
    out += " id=\"";
    out += note_id;
    out += "\"";
  }
  out += ">";
  out += note;
  out += "</p></div>";
  out += control;
  out += "</div>";
  return out;
}

std::string icon_span(std::string_view extra_class, std::string_view inner_svg) {
  return "<span class=\"ico " + std::string(extra_class) +
         "\" aria-hidden=\"true\"><svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
         "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" +
         std::string(inner_svg) + "</svg></span>";
}

std::string language_picker_html(const std::optional<std::string>& saved_choice) {
  static constexpr std::string_view kValues[] = {"auto", "it", "en", "fr", "de", "es"};
  std::string current = "auto";
  // A saved choice outside kValues, or none, falls back to "auto"; e.g. "pt" shows the auto entry
  // as selected.
  if (saved_choice && std::find(std::begin(kValues), std::end(kValues), *saved_choice) != std::end(kValues)) {
    current = *saved_choice;
  }
  std::string items;
  for (const std::string_view v : kValues) {
    items += "<li role=\"option\" id=\"lingua-" + std::string(v) + "\" data-valore=\"" + std::string(v) +
             "\" aria-selected=\"" + (v == current ? "true" : "false") + "\"><span class=\"bandiera\">" +
             std::string(language_flag_svg(v)) + "</span><span>" + std::string(language_display_name(v)) +
             "</span></li>";
  }
  // The button shows the current choice's flag and name; the option list starts hidden and is
  // labelled by the element with id lingua-titolo.
  return "<div class=\"lingua\" id=\"lingua\">\n      "
         "<button type=\"button\" id=\"lingua-scelta\" aria-haspopup=\"listbox\" aria-expanded=\"false\" "
         "aria-labelledby=\"lingua-titolo lingua-scelta\"><span class=\"bandiera\">" +
         std::string(language_flag_svg(current)) + "</span><span id=\"lingua-nome\">" +
         std::string(language_display_name(current)) +
         "</span><svg class=\"freccia\" aria-hidden=\"true\" viewBox=\"0 0 24 24\" width=\"14\" height=\"14\" "
         "fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\"><path d=\"M6 9l6 6 6-6\"/></svg></button>\n      "
         "<ul role=\"listbox\" id=\"lingua-elenco\" tabindex=\"-1\" aria-labelledby=\"lingua-titolo\" hidden>" +
         items + "</ul>\n    </div>";
}

std::string start_page_html(LanguageIndex language) {
  return localize_page(embedded_page("avvio.html"), kStartRows, language);
}

std::string unreachable_page_html(LanguageIndex language) {
  return localize_page(embedded_page("non-raggiungibile.html"), kUnreachableRows, language);
}

std::string start_page_html() { return start_page_html(ui_language()); }
std::string unreachable_page_html() { return unreachable_page_html(ui_language()); }

}  // namespace ornel
