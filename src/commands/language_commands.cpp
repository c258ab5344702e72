/*
 * Serves the page commands for the editor language, the tutorials offer and window, and the About
 * page's links and auto-open switch. Handlers read their arguments through Args and answer with
 * reply or fail; the ones that open windows or pages are Task coroutines. A new editor language is
 * written to the data folder first, then pushed to the process choice, the menus, the language
 * hook and every editor window. A per-run flag, cleared by reset_tutorials_offer_for_run, lets
 * only one tutorials_offer call per run return the offer.
 */
#include "commands/language_commands.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <system_error>

#include "commands/args.h"
#include "core/json.h"
#include "core/language.h"
#include "shell/tutorials_notice.h"
#include "shell/desktop_env.h"
#include "shell/desktop_hooks.h"
#include "shell/editor_window.h"
#include "shell/settings.h"
#include "ui/about_window.h"
#include "ui/site_pages.h"
#include "ui/tutorials_window.h"

namespace ornel::commands {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBadLanguage = "lingua non valida";
constexpr std::string_view kUnknownTarget = "destinazione sconosciuta";
// The only values set_editor_language accepts, so nothing else reaches the file or the script
// built from the value.
constexpr auto kLanguageValues =
    std::to_array<std::string_view>({"auto", "it", "en", "fr", "de", "es"});

host::IpcResult editor_language(host::App&, const host::Invocation&) {
  const auto code = read_editor_language(desktop_data_dir());
  // An empty reply when read_editor_language gives nothing, the stored code otherwise.
  return code ? reply(*code) : reply();
}

host::IpcResult set_editor_language(host::App& app, const host::Invocation& call) {
  const Args args(call);
  auto value = args.text("value");
  if (!value) return fail(value.error());
  if (std::find(kLanguageValues.begin(), kLanguageValues.end(), *value) == kLanguageValues.end()) {
    return fail(std::string(kBadLanguage));
  }
  const auto path = editor_language_path(desktop_data_dir());
  if (!path) return fail(std::string(kNoDataFolder));
  // Written before any in-memory or window change, so a failed write leaves the running state as
  // it was.
  if (auto written = write_editor_language(*path, *value); !written) return fail(written.error());

  set_editor_language_choice(editor_language_choice_for(*value));
  const DesktopHooks& hooks = desktop_hooks(app);
  if (hooks.rebuild_menus) hooks.rebuild_menus(app);
  if (hooks.language_changed) hooks.language_changed(app);
  const std::string script =
      "window.__ornelEditorLanguage && window.__ornelEditorLanguage('" + *value + "');";
  for (const host::WindowPtr& window : app.windows()) {
    // Only windows whose label starts with "editor-" get the script; a failed evaluation is
    // ignored and does not stop the other windows.
    if (window->label().starts_with("editor-")) (void)window->eval_script(script);
  }
  return reply();
}

host::IpcResult tutorials_offer(host::App& app, const host::Invocation&) {
  if (const auto file = tutorial_notice_file(desktop_data_dir())) {
    std::error_code ec;
    // An existing notice file ends the command with an empty reply; if the check itself errs,
    // exists gives false and the offer can go on.
    if (fs::exists(*file, ec)) return reply();
  }
  if (const auto& online = desktop_hooks(app).connectivity_online) {
    // Only a definite false stops the offer; an unknown state (nullopt) or true lets it through.
    if (online(app) == std::optional<bool>(false)) return reply();
  }
  // Checked last, so the earlier returns do not use up the flag; exchange returns the old value,
  // so every later call in this run sees true.
  if (tutorials_offered_this_run().exchange(true)) return reply();
  return reply(tutorials_offer_record(ui_language()));
}

Task<host::IpcResult> tutorials_offer_answer(host::App& app, host::Invocation call) {
  const Args args(call);
  auto open = args.flag("open");
  if (!open) co_return fail(open.error());
  // Recorded for either answer and before the window is opened, so a failed open still counts as
  // answered.
  record_tutorial_notice(desktop_data_dir());
  if (*open) {
    if (auto posted = run_tutorials_window(app); !posted) co_return fail(posted.error());
  }
  co_return reply();
}

Task<host::IpcResult> open_tutorials_window(host::App& app, host::Invocation call) {
  (void)call;
  if (auto posted = run_tutorials_window(app); !posted) co_return fail(posted.error());
  co_return reply();
}

// In the editor window: the editor's own terms dialog, else the terms page in the browser.
std::string terms_script() {
  // The URL goes through JSON, so it lands in the script as a quoted, escaped string.
  return "(function () { var e = window.__ORNEL_EDITOR__; "
         "if (e && typeof e.openTermsDialog === \"function\") { e.openTermsDialog(); return; } "
         "if (typeof window.__ornelInvoke === \"function\") "
         "window.__ornelInvoke(\"open_external\", "
         "{ url: " +
         dump_compact(Json(terms_page_url())) + " }); })();";
}

[[nodiscard]] std::expected<void, std::string> open_terms(host::App& app) {
  std::optional<std::string> label = current_editor_label(app);
  if (!label) {
    const auto windows = list_editor_windows(app);
    if (!windows.empty()) label = windows.back().label;
  }
  // The current editor first, else the last listed one; with none, or if that window is gone, the
  // terms page opens in the default application.
  host::WindowPtr window = label ? app.window(*label) : nullptr;
  if (!window) return app.open_with_default(terms_page_url());
  if (auto evaluated = window->eval_script(terms_script()); !evaluated) return evaluated;
  focus_window_by_label(app, *label);
  return {};
}

Task<host::IpcResult> about_open(host::App& app, host::Invocation call) {
  const Args args(call);
  auto target = args.text("target");
  if (!target) co_return fail(target.error());
  std::function<std::expected<void, std::string>()> work;
  if (*target == "terms") {
    work = [&app] { return open_terms(app); };
  } else {
    const auto url = site_page_url(*target, ui_language());
    if (!url) co_return fail(std::string(kUnknownTarget));
    work = [&app, address = *url] { return app.open_with_default(address); };
  }
  // The outer result says whether the work could run on the main thread, the inner one whether
  // opening succeeded; either failure fails the command.
  auto done = app.call_on_main(std::move(work));
  if (!done) co_return fail(done.error());
  if (!*done) co_return fail(done->error());
  co_return reply();
}

host::IpcResult set_about_auto_open(host::App&, const host::Invocation& call) {
  const Args args(call);
  auto enabled = args.flag("enabled");
  if (!enabled) return fail(enabled.error());
  const auto path = about_prefs_path(desktop_data_dir());
  if (!path) return fail(std::string(kNoDataFolder));
  if (auto written = write_about_prefs(*path, *enabled); !written) return fail(written.error());
  return reply();
}

}  // namespace

void reset_tutorials_offer_for_run() { tutorials_offered_this_run().store(false); }

std::vector<CommandRow> language_commands() {
  return {
      sync_command("editor_language", editor_language),
      sync_command("set_editor_language", set_editor_language),
      sync_command("tutorials_offer", tutorials_offer),
      async_command("tutorials_offer_answer", tutorials_offer_answer),
      async_command("open_tutorials_window", open_tutorials_window),
      async_command("about_open", about_open),
      sync_command("set_about_auto_open", set_about_auto_open),
  };
}

}  // namespace ornel::commands
