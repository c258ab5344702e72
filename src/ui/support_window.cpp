#include "ui/support_window.h"

#include "core/language.h"
#include "core/log.h"
#include "core/url.h"
#include "host/local_url.h"
#include "host/window_builder.h"

namespace ornel {

namespace {

constexpr Localized kSupportTitles = {"Richiedi assistenza", "Request support",
                                      "Demander de l’aide", "Support anfragen",
                                      "Solicitar soporte"};

std::string percent_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

void log_support_failure(std::string_view error) { log_menu_failure("help.support", error); }

}  // namespace

std::string support_page_address(std::string_view kind, std::string_view source_label) {
  const std::string query = "tipo=" + percent_encoded(kind) + "&da=" + percent_encoded(source_label);
  return host::local_page_url("assistenza", query);
}

void show_support_window(host::App& app, std::string_view kind, const std::string& source_label) {
  if (host::WindowPtr open = app.window(kSupportLabel)) {
    (void)open->unminimize();
    (void)open->focus();
    return;
  }
  const std::string address = support_page_address(kind, source_label);
  if (!parse_url(address)) {
    log_support_failure("indirizzo non valido: " + address);
    return;
  }
  auto builder = host::webview_window_builder(app, std::string(kSupportLabel), address);
  builder.title(std::string(localized(kSupportTitles, ui_language())))
      .inner_size(600, 720)
      .min_inner_size(480, 560);
  if (auto built = builder.build(); !built) log_support_failure(built.error());
}

std::expected<void, std::string> run_support_window(host::App& app, std::string_view kind,
                                                    const std::string& source_label) {
  const bool posted = app.post_to_main(
      [&app, kind = std::string(kind), source_label] { show_support_window(app, kind, source_label); });
  if (!posted) return std::unexpected(std::string("main thread not running"));
  return {};
}

}  // namespace ornel
