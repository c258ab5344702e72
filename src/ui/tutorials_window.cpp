/*
 * Opens the tutorials window on the editor host's /tutorials page and supplies the texts and the
 * record for the tutorials notice. show_tutorials_window reuses an open window. Otherwise it
 * derives the address from editor_url() and the UI language, builds the webview with the embedded
 * keyboard script as an init script, and fits it to the monitor. run_tutorials_window posts that
 * work from any thread. tutorials_offer_record and record_tutorial_notice serve the notice and do
 * not depend on the window.
 */
#include "ui/tutorials_window.h"

#include <system_error>

#include <ornel/embedded_pages.h>

#include "access/app_context.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/url.h"
#include "host/window_builder.h"
#include "shell/editor_address.h"
#include "ui/about_window.h"

namespace ornel {
namespace {

// Tag under which address and build failures are logged.
constexpr std::string_view kTutorialsTag = "help.tutorials";
// The requested inner size, which is also handed to fit_to_monitor once the window exists.
constexpr double kTutorialsWidth = 1100;
constexpr double kTutorialsHeight = 570;

constexpr Localized kTitle = {"Video tutorial", "Video tutorials", "Vidéos tutoriels",
                              "Video-Tutorials", "Vídeos tutoriales"};
constexpr Localized kOfferTitle = {"Nuovi video tutorial", "New video tutorials",
                                   "Nouveaux tutoriels vidéo", "Neue Video-Tutorials",
                                   "Nuevos vídeos tutoriales"};
// {} is replaced with the menu path built in tutorials_offer_record.
constexpr Localized kOfferText = {
    "Brevi video su ogni strumento, con i sottotitoli nella tua lingua. Li trovi sempre nel menu "
    "{}.",
    "Short videos on every tool, with subtitles in your language. You can always find them in the "
    "{} menu.",
    "De courtes vidéos sur chaque outil, sous-titrées dans votre langue. Vous les retrouvez "
    "toujours dans le menu {}.",
    "Kurze Videos zu jedem Werkzeug, mit Untertiteln in Ihrer Sprache. Sie finden sie jederzeit im "
    "Menü {}.",
    "Vídeos cortos sobre cada herramienta, con subtítulos en tu idioma. Los encuentras siempre en "
    "el menú {}."};
constexpr Localized kOpen = {"Apri", "Open", "Ouvrir", "Öffnen", "Abrir"};
constexpr Localized kLater = {"Non ora", "Not now", "Plus tard", "Nicht jetzt", "Ahora no"};
constexpr Localized kClose = {"Chiudi", "Close", "Fermer", "Schließen", "Cerrar"};

// The embedded tutorials_keys.js; when it is absent, an empty script is added instead.
std::string keyboard_script() {
  const auto script = embedded::pages::find("tutorials_keys.js");
  return script ? std::string(*script) : std::string();
}

}  // namespace

std::string_view tutorials_title(LanguageIndex language) { return localized(kTitle, language); }

std::expected<std::string, std::string> tutorials_address(std::string_view editor_address,
                                                          LanguageIndex language) {
  // Rejects an editor address that does not parse or that has an empty host.
  const auto editor = parse_url(editor_address);
  if (!editor || editor->host.empty()) return std::unexpected(std::string("url editor"));
  // Only the path, query and fragment change, so the scheme, host and port come from the editor
  // address.
  Url tutorials = *editor;
  tutorials.path = "/tutorials";
  // Any query on the editor address is dropped, not merged.
  tutorials.query = "lang=" + std::string(kLanguageCodes[language]);
  tutorials.fragment.reset();
  const std::string address = tutorials.serialize();
  // The serialized address must parse again, otherwise "url tutorial" is returned.
  if (!parse_url(address)) return std::unexpected(std::string("url tutorial"));
  return address;
}

void show_tutorials_window(host::App& app) {
  // One window at a time under kTutorialsLabel: an open one is restored and focused, and no
  // address is computed.
  if (host::WindowPtr open = app.window(kTutorialsLabel)) {
    (void)open->unminimize();
    (void)open->focus();
    return;
  }
  // The language is read once, so the title and the lang query always agree.
  const LanguageIndex language = ui_language();
  const auto address = tutorials_address(editor_url(), language);
  if (!address) {
    log_menu_failure(kTutorialsTag, address.error());
    return;
  }
  auto builder = host::webview_window_builder(app, std::string(kTutorialsLabel), *address);
  builder.title(std::string(tutorials_title(language)))
      .inner_size(kTutorialsWidth, kTutorialsHeight)
      .min_inner_size(960, 480);
  host::add_init_script(builder, keyboard_script());
  auto built = builder.build();
  if (!built) {
    log_menu_failure(kTutorialsTag, built.error());
    return;
  }
  // The built window is sized again against its monitor with the same requested size.
  fit_to_monitor(**built, kTutorialsWidth, kTutorialsHeight);
}

std::expected<void, std::string> run_tutorials_window(host::App& app) {
  // The task holds app by reference, so the App must outlive it.
  if (!app.post_to_main([&app] { show_tutorials_window(app); })) {
    return std::unexpected(std::string("main thread not running"));
  }
  return {};
}

// With no notice file path, nothing is written. create_directories takes an error_code so it never
// throws, and a failed write goes unreported.
void record_tutorial_notice(const DataDir& dir) {
  const auto file = tutorial_notice_file(dir);
  if (!file) return;
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  (void)write_settings_bytes(*file, kProgramVersion, "");
}

Json tutorials_offer_record(LanguageIndex language) {
  // For English this gives "? › Video tutorials", which takes the place of {} in the notice text.
  const std::string path = "? \u203a " + std::string(tutorials_title(language));
  return Json{{"title", localized(kOfferTitle, language)},
              {"text", replace_all(localized(kOfferText, language), "{}", path)},
              {"open", localized(kOpen, language)},
              {"later", localized(kLater, language)},
              {"close", localized(kClose, language)}};
}

}  // namespace ornel
