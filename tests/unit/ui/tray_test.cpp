/*
 * Drives the tray icon through a fake desktop host. It covers the menu entries and tooltip, and
 * the icon appearing only once both received-PDF switches are on. It also checks that the start at
 * sign-in follows the same two switches. Each menu command is then clicked, and quitting is
 * checked for its window close order and exit code. The fixture starts the host with a hook that
 * records every sign-in setting. Settings are applied through apply_received_settings, followed by
 * running the host's pending tasks.
 */
#include "ui/tray.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "access/app_context.h"
#include "shell/editor_window.h"
#include "shell/run_events.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::DesktopTest;
using testing::FakeHost;
using testing::FakeTray;

// What the start at sign-in was last set to, from the threads that set it.
struct StartupTaskRecord {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> calls;
  // Blocks for up to five seconds until at least count settings are recorded, and returns false on
  // timeout.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() >= count; });
  }
};

class TrayTest : public DesktopTest {
 protected:
  // The quitting flag outlives a test, so it is reset here. Otherwise a test that quits would
  // leave the next one starting as if the program were closing.
  ~TrayTest() override { quitting_flag().store(false); }

  FakeHost& host(DesktopHooks hooks = {}) {
    // The hook captures the shared record rather than this, so a setter thread that runs late
    // still writes to live memory.
    auto record = m_startup;
    hooks.set_startup_task = [record](bool enable) {
      std::lock_guard lock(record->mutex);
      record->calls.push_back(enable);
      record->changed.notify_all();
    };
    FakeHost& h = make_host(std::move(hooks));
    (void)h.start(on_run_event);
    return h;
  }
  void apply(FakeHost& h, bool notify, bool background) {
    // The three values are notify, background and one watched folder. run_pending then runs the
    // work those settings queued on the host.
    apply_received_settings(h, ReceivedPrefs{notify, background, std::vector<fs::path>{"/in"}});
    h.run_pending();
  }
  // A window as an editor window, recording the order of close requests.
  void editor(FakeHost& h, const std::string& label, bool refuses = false) {
    host::WindowOptions options;
    options.label = label;
    options.title = "Ornel PDF";
    // Records each close request by label. When refuses is set, the handler keeps the window open.
    options.handlers.push_back([this, label, refuses](host::Window&, host::WindowEvent& event) {
      if (auto* close = std::get_if<host::CloseRequestedEvent>(&event)) {
        m_closes.push_back(label);
        close->prevent = refuses;
      }
    });
    ASSERT_TRUE(h.create_window(std::move(options)));
  }

  std::shared_ptr<StartupTaskRecord> m_startup = std::make_shared<StartupTaskRecord>();
  std::vector<std::string> m_closes;
};

TEST_F(TrayTest, MenuAndTooltipInTheUiLanguage) {
  const auto menu = tray_menu();
  // Open, cloud, about, a separator and quit. The separator is the entry with an empty id.
  ASSERT_EQ(menu.size(), 5u);
  const char* ids[] = {"tray.open", "tray.cloud", "tray.about", "", "tray.quit"};
  for (std::size_t i = 0; i < menu.size(); ++i) {
    EXPECT_EQ(menu[i].id, ids[i]);
    EXPECT_TRUE(menu[i].enabled);
    EXPECT_FALSE(menu[i].accelerator.has_value());
  }
  EXPECT_EQ(menu[3].kind, host::MenuEntryKind::Separator);
  // ORNEL_LANG is not set by the fixture: the test's own language, whichever it is, gives
  // one of the five tables' entries.
  const std::set<std::string> quits = {"Esci", "Quit", "Quitter", "Beenden", "Salir"};
  EXPECT_TRUE(quits.contains(menu[4].label)) << menu[4].label;
  EXPECT_TRUE(tray_tooltip().starts_with("Ornel PDF Editor")) << tray_tooltip();
}

TEST_F(TrayTest, TheIconFollowsBothSwitchesAndSoDoesTheStartAtSignIn) {
  FakeHost& h = host();
  apply(h, true, false);
  EXPECT_EQ(h.fake_tray(kTrayId), nullptr);  // never needed yet
  apply(h, true, true);
  FakeTray* tray = h.fake_tray(kTrayId);
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(tray->visible());
  EXPECT_EQ(tray->options().tooltip, tray_tooltip());
  EXPECT_EQ(tray->options().menu, tray_menu());
  // Turning notify off hides the icon but keeps it, so a later change can show it again.
  apply(h, false, true);
  EXPECT_FALSE(h.fake_tray(kTrayId)->visible());
  apply(h, true, true);
  EXPECT_EQ(h.fake_tray(kTrayId), tray);  // the same icon again
  EXPECT_TRUE(tray->visible());

  auto* received = h.state<ReceivedPdfs>();
  EXPECT_EQ(**received->folders.lock(), std::vector<fs::path>{"/in"});
  // Each of the four apply calls sets the start at sign-in once, on when both switches are on.
  // (true,false)→off, (true,true)→on, (false,true)→off and (true,true)→on give two of each.
  ASSERT_TRUE(m_startup->wait_for(4));
  std::lock_guard lock(m_startup->mutex);
  std::vector<bool> sorted = m_startup->calls;  // each from its own thread, in any order
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<bool>{false, false, true, true}));
}

TEST_F(TrayTest, OpenBringsTheCurrentWindowOrMakesOne) {
  FakeHost& h = host();
  apply(h, true, true);
  h.click_tray(kTrayId, "tray.open");
  // With no window open, "open" makes exactly one editor window.
  ASSERT_EQ(h.created_labels().size(), 1u);
  const std::string first = h.created_labels()[0];
  EXPECT_TRUE(is_editor_label(first));
  ASSERT_TRUE(wait_navigated(first));  // its start thread is done with the host
  h.click_tray(kTrayId, "tray.open");
  EXPECT_EQ(h.created_labels().size(), 1u);  // the open one came forward
  EXPECT_TRUE(h.fake_window(first)->is_focused());
}

TEST_F(TrayTest, CloudAndAbout) {
  DesktopHooks hooks;
  int abouts = 0;
  hooks.open_about = [&abouts](host::App&) -> std::expected<void, std::string> {
    ++abouts;
    return {};
  };
  FakeHost& h = host(std::move(hooks));
  apply(h, true, true);
  h.click_tray(kTrayId, "tray.cloud");
  // The cloud entry opens the production editor's root in the browser.
  EXPECT_EQ(h.opened(),
            std::vector<std::string>{"https://" + app_context().editor.production + "/"});
  h.click_tray(kTrayId, "tray.about");
  EXPECT_EQ(abouts, 1);
  // An unknown menu id is ignored and creates no window.
  h.click_tray(kTrayId, "tray.other");
  EXPECT_TRUE(h.created_labels().empty());
}

TEST_F(TrayTest, QuitClosesTheAuxiliaryWindowsThenTheCurrentEditorLast) {
  FakeHost& h = host();
  apply(h, true, true);
  editor(h, "editor-1");
  editor(h, "editor-2");
  host::WindowOptions about;
  about.label = "about";
  ASSERT_TRUE(h.create_window(about));
  **h.state<WindowPlacements>()->last_focused.lock() = "editor-1";
  h.fake_window("about")->add_event_handler([this](host::Window&, host::WindowEvent& e) {
    if (std::holds_alternative<host::CloseRequestedEvent>(e)) m_closes.push_back("about");
  });
  h.click_tray(kTrayId, "tray.quit");
  // The auxiliary window closes first, then the other editor, then the current editor.
  EXPECT_EQ(m_closes, (std::vector<std::string>{"about", "editor-2", "editor-1"}));
  EXPECT_EQ(h.exit_code(), std::optional<int>(0));  // background mode no longer holds it
}

TEST_F(TrayTest, QuitWithAPageThatKeepsItsWindowAndWithNoWindowAtAll) {
  FakeHost& h = host();
  apply(h, true, true);
  editor(h, "editor-1", /*refuses=*/true);
  quit_app(h);
  // A refused close keeps the program running with the window still there.
  EXPECT_FALSE(h.exited());
  ASSERT_NE(h.fake_window("editor-1"), nullptr);
  // Closed later, it ends the program although background mode is on.
  (void)h.fake_window("editor-1")->destroy();
  EXPECT_EQ(h.exit_code(), std::optional<int>(0));
}

TEST_F(TrayTest, QuitInBackgroundModeExitsAtOnce) {
  FakeHost& h = host();
  apply(h, true, true);
  quit_app(h);
  // With no window to close, quitting ends the program at once with code 0.
  EXPECT_EQ(h.exit_code(), std::optional<int>(0));
}

TEST_F(TrayTest, ALanguageChangeReachesAnExistingIcon) {
  FakeHost& h = host();
  update_tray_language(h);  // no icon: nothing
  apply(h, true, true);
  // The stale tooltip makes the language update observable.
  ASSERT_TRUE(h.fake_tray(kTrayId)->set_tooltip("old"));
  update_tray_language(h);
  EXPECT_EQ(h.fake_tray(kTrayId)->options().tooltip, tray_tooltip());
}

}  // namespace
}  // namespace ornel
