// The reset of the editor over real WebKitGTK under Xvfb: the user confirms the native
// dialog, the editor window goes through the start page, and the page's stored data (local
// storage and cookies of the shared profile) is gone when the editor loads again.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "desktop_e2e_support.h"
#include "host/gtk/gtk_backend.h"
#include "support/temp_dir.h"
#include "ui/editor_reset.h"

namespace ornel {
namespace {

using namespace std::chrono_literals;
using testing::EditorDouble;

// Answers the open message dialog with its first-position (OK) button; whether one was open.
bool confirm_open_dialog() {
  // Set once a visible message dialog has had its response, and the loop below stops at that
  // point, so each call answers at most one dialog.
  bool answered = false;
  // The toplevel list is newly allocated and is freed after the loop; the windows it points to are
  // not freed.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* it = toplevels; it != nullptr && !answered; it = it->next) {
    if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
      // Emits the dialog's response with GTK_RESPONSE_OK, as if the user had pressed that button.
      gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_OK);
      answered = true;
    }
  }
  g_list_free(toplevels);
  return answered;
}

TEST(EditorResetE2e, AConfirmedResetClearsThePagesStoredData) {
  // XDG_DATA_HOME and XDG_CACHE_HOME point into this throwaway folder, so the profile whose
  // storage the reset must clear starts empty and is gone with the test.
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  EditorDouble editor;
  const std::string page = editor.origin() + "/editor";

  host::AppBuilder builder;
  builder.uri_scheme("ornel", [](host::App&, const host::SchemeRequest&) {
    return host::SchemeResponse{200, "text/html; charset=utf-8", "<p>avvio</p>", {}};
  });
  builder.setup([page](host::App& app) -> std::expected<void, std::string> {
    host::WindowOptions options;
    options.label = "editor-0";
    options.url = page;
    options.title = "Ornel PDF";
    auto made = app.create_window(std::move(options));
    if (!made) return std::unexpected(made.error());
    return {};
  });
  auto backend = host::gtk::make_gtk_backend();
  auto built = builder.build(*backend);
  ASSERT_TRUE(built) << built.error();
  host::App& app = (*built)->app();

  // Tells the watchdog the script has ended. finish sets it before app.exit, so a finished script
  // is never also reported as a timeout.
  std::atomic<bool> done{false};
  // The script runs off the GTK thread. It only touches GTK through post_to_main and call_on_main,
  // while the main loop runs in run() below.
  std::thread script([&] {
    auto finish = [&] {
      done = true;
      app.exit(0);
    };
    if (!editor.wait_report(EditorDouble::event("loaded"), 60s)) {
      ADD_FAILURE() << "the page never loaded";
      return finish();
    }
    // The eval's value is its last expression: "1" from local storage followed by the cookie
    // string "kept=1", which gives "1kept=1".
    auto stored = editor.run({{"action", "eval"},
                              {"code",
                               "localStorage.setItem('kept', '1');"
                               "document.cookie = 'kept=1; max-age=3600; path=/';"
                               "localStorage.getItem('kept') + document.cookie"}},
                             20s);
    EXPECT_TRUE(stored && stored->value("value", "") == "1kept=1")
        << stored.value_or(Json()).dump();

    // Reports counted before the reset let the later wait skip the first "loaded" and accept only
    // a load that comes after the reset.
    const std::size_t before = editor.reports().size();
    (void)app.post_to_main([&app, page] {
      confirm_reset(app, [page](host::App& a, const std::string& label) {
        if (host::WindowPtr w = a.window(label)) (void)w->navigate(page);
      });
    });
    bool confirmed = false;
    // Polls up to 100 times at 100 ms, about 10 s, for the dialog to appear. value_or(false)
    // counts a failed main-thread call as "not yet".
    for (int i = 0; i < 100 && !confirmed; ++i) {
      std::this_thread::sleep_for(100ms);
      confirmed = app.call_on_main([] { return confirm_open_dialog(); }).value_or(false);
    }
    EXPECT_TRUE(confirmed) << "no confirmation dialog";
    if (!editor.wait_report(EditorDouble::event("loaded"), 60s, before)) {
      ADD_FAILURE() << "the editor did not load again";
      return finish();
    }
    auto after =
        editor.run({{"action", "eval"},
                    {"code", "String(localStorage.getItem('kept')) + '|' + document.cookie"}},
                   20s);
    ASSERT_TRUE(after.has_value());
    // After the reset getItem gives null, String turns it into "null", and an empty cookie string
    // leaves "null|".
    EXPECT_EQ(after->value("value", ""), "null|");
    finish();
  });
  std::thread watchdog([&] {
    // An overall limit of 1800 × 100 ms = 180 s. The exit code 99 makes the check on run's result
    // fail.
    for (int i = 0; i < 1800 && !done; ++i) std::this_thread::sleep_for(100ms);
    if (!done) {
      ADD_FAILURE() << "timed out";
      app.exit(99);
    }
  });
  // run blocks in the main loop until app.exit. Both threads capture app and done by reference, so
  // they are joined before those go out of scope.
  EXPECT_EQ((*built)->run({}), 0);
  script.join();
  watchdog.join();
}

}  // namespace
}  // namespace ornel
