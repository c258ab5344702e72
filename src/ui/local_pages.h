// The program's own pages under the `ornel` scheme: dispatch by path, the response, the
// ways templates are filled and localised, and shared fragments.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/language.h"

namespace ornel {

inline constexpr std::string_view kMinimalPage = "<!DOCTYPE html><title>Ornel</title>";
inline constexpr std::string_view kHtmlContentType = "text/html; charset=utf-8";

struct LocalPageRequest {
  std::string path;                  // without the query; "" counts as "/"
  std::optional<std::string> query;  // the text after "?"
};

struct LocalPageResponse {
  int status = 200;
  std::string content_type{kHtmlContentType};
  std::string body;
};

// The pages in dispatch order; the first name found anywhere in the path wins.
enum class LocalPage { McpConsole, Support, Received, Preferences, Unreachable, Start, About };

inline constexpr std::array<std::pair<std::string_view, LocalPage>, 7> kLocalPages = {{
    {"console-mcp", LocalPage::McpConsole},
    {"assistenza", LocalPage::Support},
    {"ricevuto", LocalPage::Received},
    {"preferenze", LocalPage::Preferences},
    {"non-raggiungibile", LocalPage::Unreachable},
    {"avvio", LocalPage::Start},
    {"informazioni", LocalPage::About},
}};

std::optional<LocalPage> local_page_for_path(std::string_view path);

using LocalPageBuilder = std::function<std::string(const LocalPageRequest&)>;

// The builders of the pages, one per page; a page without a builder answers the minimal
// page. The start and unreachable pages are always there.
class LocalPageServer {
 public:
  LocalPageServer();
  void set_builder(LocalPage page, LocalPageBuilder builder);
  LocalPageResponse serve(const LocalPageRequest& request) const;

 private:
  std::array<LocalPageBuilder, kLocalPages.size()> m_builders;
};

// One row: an exact fragment of the Italian master page, then its translations.
using Replacement = Localized;

// The master page in the language: the first lang="it" rewritten, then (not for Italian)
// every row applied, longest Italian fragment first.
std::string localize_page(std::string_view master, std::span<const Replacement> table,
                          LanguageIndex language);
std::string localize_page(std::string_view master, std::span<const Replacement> table);

// The template with __LANG__, __TITLE__ and __DATI__ filled; the data is written compactly
// with "</" turned into "<\/" and "<!--" into "\u003c!--", so that no text in it can end
// the page's script or turn the script's own end tag into text.
std::string fill_placeholder_template(std::string_view templ, std::string_view title, const Json& data,
                                      std::string_view language_code);
std::string page_data_text(const Json& data);

// The first value of the form-encoded query pair with this exact (decoded) name.
std::optional<std::string> query_param(const LocalPageRequest& request, std::string_view name);

std::string escaped_fragment(std::string_view class_name, std::string_view text);
std::string html_block(std::string_view icon, std::string_view label, std::string_view note_id,
                       std::string_view note, std::string_view control);
std::string icon_span(std::string_view extra_class, std::string_view inner_svg);
std::string language_picker_html(const std::optional<std::string>& saved_choice);

// The start ("avvio") and unreachable ("non-raggiungibile") pages.
std::string start_page_html(LanguageIndex language);
std::string unreachable_page_html(LanguageIndex language);
std::string start_page_html();
std::string unreachable_page_html();

}  // namespace ornel
