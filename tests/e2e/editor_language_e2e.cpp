// The editor language changed from a local page over real WebKitGTK: the desktop commands
// behind the access check save the choice, every editor window's menu bar is rebuilt in the
// new language and every editor page is told the new code.
#include <cstdlib>

#include <gtest/gtest.h>

#include "access/command_access.h"
#include "commands/desktop_commands.h"
#include "core/language.h"
#include "host/gtk/gtk_backend.h"
#include "host/local_url.h"
#include "host/window_builder.h"
#include "shell/states.h"
#include "support/temp_dir.h"
#include "ui/host_menus.h"

namespace ornel {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kEditorPage = R"(<!DOCTYPE html><html><body><script>
window.__ornelEditorLanguage = function (code) {
  new Image().src = "ornel://localhost/seen?" + encodeURIComponent(code);
  return "ok";
};
</script></body></html>)";

// As soon as it loads, the preferences page asks through IPC for English. It reports the outcome
// by loading /done?ok, or /done? followed by the error text when the command is refused or fails.
constexpr std::string_view kPreferencesPage = R"(<!DOCTYPE html><html><body><script>
window.__ORNEL_IPC__.invoke("set_editor_language", { value: "en" }).then(
  function () { new Image().src = "ornel://localhost/done?ok"; },
  function (e) { new Image().src = "ornel://localhost/done?" + encodeURIComponent(String(e)); });
</script></body></html>)";

// Returns the top-level menu labels of the window's menu bar. The list is empty when the window is
// null or has no menu.
std::vector<std::string> top_labels(const host::WindowPtr& window) {
  std::vector<std::string> out;
  if (!window) return out;
  if (const auto menu = window->menu()) {
    for (const auto& entry : menu->menus) out.push_back(entry.label);
  }
  return out;
}

// Starts in Italian and lets the preferences page switch to English. The menus are captured before
// the switch and after it.
TEST(EditorLanguageE2e, ThePreferencesPageChangesTheMenusAndTheEditorPages) {
  // Points the configuration folder into the temporary directory, so the saved choice lands under
  // dir/config and can be read back at the end.
  testing::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::unsetenv("ORNEL_LANG");
  set_editor_language_choice(1);  // Italian

  std::vector<std::string> before;
  std::vector<std::string> after;
  std::optional<std::string> seen;
  std::optional<std::string> done;
  // Ends the run with status 0 only once both the page's code and the command's result have
  // arrived, whichever comes first.
  auto finish = [&](host::App& app) {
    if (seen && done) app.exit(0);
  };

  host::AppBuilder builder;
  register_desktop_states(builder.states());
  builder.invoke_handler(commands::desktop_invoke_handler)
      .access_check([](std::string_view command, std::string_view label, std::string_view url) {
        return command_access_refusal(command, label, url);
      })
      .uri_scheme("ornel",
                  [&](host::App& app, const host::SchemeRequest& request) {
                    host::SchemeResponse response;
                    if (request.path == "/editor") {
                      response.body = kEditorPage;
                    } else if (request.path == "/preferenze") {
                      // Captured when the preferences page is requested. By then setup has already
                      // built editor-1's menu bar in Italian.
                      before = top_labels(app.window("editor-1"));
                      response.body = kPreferencesPage;
                    } else if (request.path == "/seen") {
                      seen = request.query.value_or("");
                      // Captured when the editor page reports the new code, which is after the
                      // menu bar has been rebuilt.
                      after = top_labels(app.window("editor-1"));
                      finish(app);
                    } else if (request.path == "/done") {
                      done = request.query.value_or("");
                      finish(app);
                    }
                    return response;
                  })
      .setup([](host::App& app) -> std::expected<void, std::string> {
        DesktopHooks hooks;
        add_menu_hooks(hooks);
        // The hooks must be managed before any window is built and before rebuild_menus runs.
        app.states().manage(std::make_shared<DesktopHooks>(std::move(hooks)));
        auto editor =
            host::webview_window_builder(app, "editor-1", host::local_page_url("editor")).build();
        if (!editor) return std::unexpected(editor.error());
        rebuild_menus(app);
        auto prefs =
            host::webview_window_builder(app, "preferences", host::local_page_url("preferenze"))
                .build();
        if (!prefs) return std::unexpected(prefs.error());
        return {};
      });

  auto backend = host::gtk::make_gtk_backend();
  auto built = builder.build(*backend);
  ASSERT_TRUE(built.has_value()) << built.error();
  host::App& app = (*built)->app();
  // After 60 s the watchdog exits with 99, so a report that never arrives fails the test instead
  // of hanging it.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!finished && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    if (!finished) app.exit(99);
  });
  const int code = (*built)->run({});
  // Setting this flag after run returns lets the watchdog leave its loop, so join does not wait
  // out the full minute.
  finished = true;
  watchdog.join();

  ASSERT_EQ(code, 0) << "the page's change never arrived";
  EXPECT_EQ(done, std::optional<std::string>("ok"));
  EXPECT_EQ(seen, std::optional<std::string>("en"));
  EXPECT_EQ(before,
            (std::vector<std::string>{"&File", "&Modifica", "&Visualizza", "Fi&nestra", "&?"}));
  EXPECT_EQ(after, (std::vector<std::string>{"&File", "&Edit", "&View", "&Window", "&?"}));
  EXPECT_EQ(testing::TempDir::read(dir / "config" / "it.ornel.pdf.desktop" / "lingua-editor.txt"),
            "en");
  // The language choice is process-wide, so it is reset here to keep later tests unaffected.
  set_editor_language_choice(0);
}

}  // namespace
}  // namespace ornel
