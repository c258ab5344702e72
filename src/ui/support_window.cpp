/*
 * Opens the support-request window on the local "assistenza" page, passing the request kind and
 * the source window's label as the "tipo" and "da" query parameters. run_support_window posts
 * show_support_window to the main thread and reports only a failed post. show_support_window
 * brings an existing support window forward instead of opening a second one. It logs a bad address
 * or a failed build under "help.support".
 */
#include "ui/support_window.h"

#include "core/language.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/url.h"
#include "host/local_url.h"
#include "host/window_builder.h"

namespace ornel {

namespace {

constexpr Localized kSupportTitles = {"Richiedi assistenza", "Request support",
                                      "Demander de l’aide", "Support anfragen",
                                      "Solicitar soporte"};

void log_support_failure(std::string_view error) { log_menu_failure("help.support", error); }

}  // namespace

std::string support_page_address(std::string_view kind, std::string_view source_label) {
  // Both values are percent-encoded before joining, so the query has the form
  // "tipo=<kind>&da=<label>" with exactly these two parameters.
  const std::string query = "tipo=" + percent_encode(kind) + "&da=" + percent_encode(source_label);
  return host::local_page_url("assistenza", query);
}

void show_support_window(host::App& app, std::string_view kind, const std::string& source_label) {
  // An existing window is only unminimized and focused. The new kind and source are ignored, and
  // its page is not reloaded.
  if (host::WindowPtr open = app.window(kSupportLabel)) {
    (void)open->unminimize();
    (void)open->focus();
    return;
  }
  const std::string address = support_page_address(kind, source_label);
  // The address is checked before building, so an address that does not parse is logged and no
  // window opens.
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
  // kind is copied into a string because the view may not outlive this call, and source_label is
  // copied too. Only app is captured by reference, so it must outlive the posted task.
  const bool posted = app.post_to_main(
      [&app, kind = std::string(kind), source_label] { show_support_window(app, kind, source_label); });
  if (!posted) return std::unexpected(std::string("main thread not running"));
  return {};
}

}  // namespace ornel
