/*
 * Drives the editor-window lifecycle against a fake host. A window opens on the local start page
 * and is then navigated to the editor or to the offline page. Opening a document records it in the
 * window's document entry and in the recents. Placement is cascaded from an open window or
 * restored from saved geometry. Destroying windows clears their per-window records, and destroying
 * the last one saves its geometry. Further tests cover init-script order, the page-load and
 * permission handlers, the window list, and the frame menu's logging toggle.
 */
#include "shell/editor_window.h"

#include <gtest/gtest.h>

#include "host/local_url.h"
#include "shell/documents.h"
#include "shell/editor_frame.h"
#include "shell/editor_rules.h"
#include "shell/page_load.h"
#include "shell/reachability.h"
#include "shell/settings.h"
#include "shell/window_start.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::DesktopTest;
using testing::FakeWindow;
using testing::TempDir;

// A single monitor at scale 1.0 shared by the placement tests. Its second rectangle, 1920×1040, is
// the size a maximized window reports below.
const host::Monitor kMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};

class EditorWindowTest : public DesktopTest {
 protected:
  // Destroys the window while a reference keeps it alive through its own destruction.
  static void destroy(testing::FakeHost& host, const std::string& label) {
    // Holding this shared pointer keeps the window object valid while destroy runs and the host
    // drops its own reference. The result of destroy is deliberately ignored.
    const host::WindowPtr keep = host.window(label);
    ASSERT_NE(keep, nullptr);
    (void)keep->destroy();
  }
};

TEST_F(EditorWindowTest, BuiltOnTheStartPageThenNavigatedToTheEditor) {
  auto& host = make_host();
  // No path means an empty editor window with no document.
  const auto label = open_editor_window(host, std::nullopt);
  ASSERT_TRUE(label.has_value()) << label.error();
  EXPECT_TRUE(label->starts_with("editor-"));
  FakeWindow* w = host.fake_window(*label);
  ASSERT_NE(w, nullptr);
  const host::WindowOptions& o = w->options();
  // The window starts on the local start page: visible, centred, at 1400×900 with a 640×480
  // minimum, and with the shell script as its only init script. The move to the editor happens
  // later.
  EXPECT_EQ(o.url, "ornel://localhost/avvio");
  EXPECT_EQ(o.title, "Ornel PDF");
  EXPECT_EQ(o.inner_size, (host::LogicalSize{1400, 900}));
  EXPECT_EQ(o.min_inner_size, (host::LogicalSize{640, 480}));
  EXPECT_EQ(o.user_agent, user_agent());
  EXPECT_TRUE(o.visible);
  EXPECT_TRUE(o.centered);
  ASSERT_EQ(o.init_scripts.size(), 1u);
  EXPECT_EQ(o.init_scripts[0], page_shell_script());
  EXPECT_NE(page_shell_script().find("__ornelOpenFromPath"), std::string::npos);
  EXPECT_TRUE(w->is_focused());

  // wait_navigated waits for the background reachability check to navigate. It must leave exactly
  // one navigation, to editor_url().
  ASSERT_TRUE(wait_navigated(*label));
  EXPECT_EQ(w->navigations(), std::vector<std::string>{editor_url()});
}

TEST_F(EditorWindowTest, UnreachableEditorShowsTheOfflinePage) {
  auto& host = make_host();
  ::setenv("ORNEL_OFFLINE_TEST", "", 1);
  const auto label = open_editor_window(host, std::nullopt);
  ASSERT_TRUE(label.has_value());
  ASSERT_TRUE(wait_navigated(*label));
  EXPECT_EQ(host.fake_window(*label)->navigations(),
            std::vector<std::string>{"ornel://localhost/non-raggiungibile"});
}

TEST_F(EditorWindowTest, InitScriptsInOrder) {
  DesktopHooks hooks;
  hooks.live_host_script = "/* live */";
  // The shell script always comes first and the live host script second. Setting ORNEL_HTTPS_LOG,
  // even to empty, adds the HTTPS log script third.
  EXPECT_EQ(editor_init_scripts(hooks),
            (std::vector<std::string>{page_shell_script(), "/* live */"}));
  ::setenv("ORNEL_HTTPS_LOG", "", 1);
  const auto three = editor_init_scripts(hooks);
  ::unsetenv("ORNEL_HTTPS_LOG");
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[2], https_log_script());
  // In the log script the endpoint placeholder is replaced by kHttpsLogEndpoint as a quoted
  // string.
  EXPECT_EQ(three[2].find("__ORNEL_HTTPS_LOG_ENDPOINT__"), std::string::npos);
  EXPECT_NE(three[2].find("\"" + std::string(kHttpsLogEndpoint) + "\""), std::string::npos);
}

TEST_F(EditorWindowTest, OpeningADocumentOffersItAndTheSameFileFocusesItsWindow) {
  auto& host = make_host();
  const auto pdf = m_dir.write("docs/a.pdf", "%PDF-1.7 twelve bytes");
  const auto first = open_editor_window(host, pdf);
  ASSERT_TRUE(first.has_value());
  FakeWindow* w = host.fake_window(*first);
  // The file is offered to the page through the open-from-path script built from its notice. It
  // becomes the window's document entry and the front of the recents list, and the recents are
  // saved to recenti.json.
  const std::string offer = open_from_path_script(build_open_notice(pdf));
  EXPECT_NE(std::find(w->scripts().begin(), w->scripts().end(), offer), w->scripts().end());
  EXPECT_EQ(document_entry(*host.state<Documents>(), *first)->path, pdf);
  EXPECT_EQ((**host.state<Recents>()->list.lock()).front().id, pdf.string());
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "recenti.json"));

  // The same file again: the first window, no new one.
  ASSERT_TRUE(wait_navigated(*first));
  // Opening a path that a window already holds returns that window's label and creates no second
  // window.
  const auto again = open_editor_window(host, pdf);
  EXPECT_EQ(again, first);
  EXPECT_EQ(host.created_labels().size(), 1u);

  // What loading a path into a window refuses.
  const auto txt = m_dir.write("notes.pdf.txt", "x");
  // A name ending in .txt is refused as not a pdf even though it contains ".pdf". A missing file
  // is reported with its full path.
  EXPECT_EQ(load_path_into_window(host, *first, txt).error(), "not a pdf");
  EXPECT_EQ(load_path_into_window(host, *first, m_dir / "gone.pdf").error(),
            "file not found: " + (m_dir / "gone.pdf").string());
}

TEST_F(EditorWindowTest, OpenPathInWindowFocusesTheHolder) {
  auto& host = make_host();
  const auto a = m_dir.write("a.pdf", "%PDF-a");
  const auto b = m_dir.write("b.pdf", "%PDF-b");
  const auto one = open_editor_window(host, a).value();
  const auto two = open_editor_window(host, std::nullopt).value();
  ASSERT_TRUE(wait_navigated(one) && wait_navigated(two));
  host.fake_window(one)->minimize();

  // Asking window two to open a file held by window one un-minimizes the holder and leaves two
  // without a document. A file nobody holds, b, becomes two's document.
  ASSERT_TRUE(open_path_in_window(host, two, a).has_value());
  EXPECT_FALSE(host.fake_window(one)->is_minimized());
  EXPECT_FALSE(document_entry(*host.state<Documents>(), two).has_value());

  ASSERT_TRUE(open_path_in_window(host, two, b).has_value());
  EXPECT_EQ(document_entry(*host.state<Documents>(), two)->path, b);
}

TEST_F(EditorWindowTest, SecondWindowCascadesAndTakesOverMaximized) {
  auto& host = make_host();
  host.set_monitors({kMonitor});
  const auto one = open_editor_window(host, std::nullopt).value();
  FakeWindow* w1 = host.fake_window(one);
  (void)w1->set_outer_position({100, 50});
  (void)w1->set_inner_size({800, 600});
  w1->fire(host::MovedEvent{{100, 50}});
  w1->fire(host::FocusEvent{true});
  (void)w1->maximize();
  w1->fire(host::ResizedEvent{{1920, 1040}});
  // Maximizing keeps the bounds from before.
  const Placement recorded = (**host.state<WindowPlacements>()->placements.lock()).at(one);
  EXPECT_EQ(recorded, (Placement{100, 50, 800, 600, true}));

  // The second window is created hidden and not centred. It is placed 28 px right and down from
  // the first window's recorded bounds (100,50 gives 128,78), takes the same size and maximized
  // state, and is then shown.
  const auto two = open_editor_window(host, std::nullopt).value();
  FakeWindow* w2 = host.fake_window(two);
  EXPECT_FALSE(w2->options().visible);
  EXPECT_FALSE(w2->options().centered);
  EXPECT_EQ(w2->outer_position().value(), (host::PhysicalPosition{128, 78}));
  EXPECT_EQ(w2->outer_size().value(), (host::PhysicalSize{800, 600}));
  EXPECT_TRUE(w2->is_maximized());
  EXPECT_TRUE(w2->is_visible());
  ASSERT_TRUE(wait_navigated(one) && wait_navigated(two));
}

TEST_F(EditorWindowTest, SavedGeometryWhenNoWindowIsOpen) {
  auto& host = make_host();
  host.set_monitors({kMonitor});
  // Saved geometry is used when no editor window is open. The 3000 px width is clipped to the
  // monitor's 1920, while the position stays at 10,20.
  ASSERT_TRUE(write_window_geometry(data_dir() / "finestra.json",
                                    WindowGeometry{Rect{10, 20, 3000, 700}, false})
                  .has_value());
  const auto one = open_editor_window(host, std::nullopt).value();
  FakeWindow* w = host.fake_window(one);
  EXPECT_EQ(w->outer_position().value(), (host::PhysicalPosition{10, 20}));
  EXPECT_EQ(w->outer_size().value(), (host::PhysicalSize{1920, 700}));  // cut to the monitor

  ASSERT_TRUE(wait_navigated(one));

  // Off every monitor: centred at the default size.
  ASSERT_TRUE(write_window_geometry(data_dir() / "finestra.json",
                                    WindowGeometry{Rect{5000, 20, 800, 600}, false})
                  .has_value());
  // A fresh host reads the new file. Bounds starting at x 5000 lie on no monitor, so the window
  // falls back to centred at its default size.
  auto& next = make_host();
  next.set_monitors({kMonitor});
  const auto two = open_editor_window(next, std::nullopt).value();
  EXPECT_TRUE(next.fake_window(two)->options().centered);
  ASSERT_TRUE(wait_navigated(two));
}

TEST_F(EditorWindowTest, DestroyingTheLastWindowSavesItsPlacementAndDropsItsRecords) {
  auto& host = make_host();
  host.set_monitors({kMonitor});
  const auto pdf = m_dir.write("a.pdf", "%PDF-a");
  const auto one = open_editor_window(host, pdf).value();
  const auto two = open_editor_window(host, std::nullopt).value();
  ASSERT_TRUE(wait_navigated(one) && wait_navigated(two));
  const auto geometry = data_dir() / "finestra.json";

  // While another window remains, destroying one writes no geometry but still drops its document
  // entry and its placement.
  destroy(host, one);
  EXPECT_FALSE(std::filesystem::exists(geometry));  // another window remains
  EXPECT_FALSE(document_entry(*host.state<Documents>(), one).has_value());
  EXPECT_FALSE(host.state<WindowPlacements>()->placements.lock().value()->contains(one));

  FakeWindow* w2 = host.fake_window(two);
  (void)w2->set_outer_position({40, 30});
  // The move event records 40,30. Destroying the last window then writes that position to
  // finestra.json.
  w2->fire(host::MovedEvent{{40, 30}});
  destroy(host, two);
  const auto saved = read_window_geometry(geometry);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->bounds.x, 40);
  EXPECT_EQ(saved->bounds.y, 30);
}

TEST_F(EditorWindowTest, RememberLayoutOffWritesNoGeometry) {
  auto& host = make_host();
  // With the last argument false the layout is not remembered, so even the last window's
  // destruction writes no geometry.
  ASSERT_TRUE(write_shell_prefs(data_dir() / "impostazioni.json", true, false).has_value());
  const auto one = open_editor_window(host, std::nullopt).value();
  ASSERT_TRUE(wait_navigated(one));
  destroy(host, one);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "finestra.json"));
}

TEST_F(EditorWindowTest, WindowListOrderAndCurrentWindow) {
  auto& host = make_host();
  // The list keeps only labels starting with "editor-". Numeric suffixes sort by number (1, 2,
  // 10), and a non-numeric suffix comes after them.
  for (const char* label : {"editor-10", "preferences", "editor-2", "editor-x", "editor-1"}) {
    host::WindowOptions o;
    o.label = label;
    o.title = label;
    ASSERT_TRUE(host.create_window(o).has_value());
  }
  std::vector<std::string> labels;
  for (const auto& w : list_editor_windows(host)) labels.push_back(w.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"editor-1", "editor-2", "editor-10", "editor-x"}));

  // The current label comes only from last_focused. Nothing is current until it is set, and
  // destroying that window clears it.
  EXPECT_EQ(current_editor_label(host), std::nullopt);
  **host.state<WindowPlacements>()->last_focused.lock() = "editor-2";
  EXPECT_EQ(current_editor_label(host), "editor-2");
  destroy(host, "editor-2");
  EXPECT_EQ(current_editor_label(host), std::nullopt);
}

TEST_F(EditorWindowTest, PageLoadFinishedRunsThePageScriptsAgain) {
  DesktopHooks hooks;
  hooks.live_host_script = "/* live */";
  std::vector<std::string> resets;
  // Records each menu reset as "label url" so the test can check when resets happen.
  hooks.reset_menu_for_load = [&](host::App&, const std::string& label, std::string_view url) {
    resets.push_back(label + " " + std::string(url));
  };
  auto& host = make_host(hooks);
  host::WindowOptions o;
  o.label = "editor-5";
  auto window = host.create_window(o).value();
  (**host.state<Host>()->ready.lock())["editor-5"] = nullptr;

  // A Finished load of the editor URL runs the shell and live scripts again and leaves the menu
  // alone.
  on_editor_page_load(host, *window, {host::PageLoadStage::Finished, editor_url()});
  EXPECT_EQ(host.fake_window("editor-5")->scripts(),
            (std::vector<std::string>{page_shell_script(), "/* live */"}));
  EXPECT_TRUE(resets.empty());

  // A Started load resets the menu for the loading URL and removes the window's ready entry.
  on_editor_page_load(host, *window, {host::PageLoadStage::Started, "ornel://localhost/avvio"});
  EXPECT_EQ(resets, std::vector<std::string>{"editor-5 ornel://localhost/avvio"});
  EXPECT_FALSE((**host.state<Host>()->ready.lock()).contains("editor-5"));
}

TEST_F(EditorWindowTest, EditorPageThatCannotBeReachedGivesWayToTheOfflinePage) {
  // A successful probe made recently in this process would let the editor load without a check. In
  // that case the offline fallback cannot be observed, so the test is skipped.
  if (reachability_is_recent(last_good_reachability(), std::chrono::steady_clock::now())) {
    GTEST_SKIP() << "a probe of this process reached the editor moments ago";
  }
  auto& host = make_host();
  host::WindowOptions o;
  o.label = "editor-7";
  auto window = host.create_window(o).value();
  ::setenv("ORNEL_OFFLINE_TEST", "", 1);
  // The local pages never start a check.
  on_editor_page_load(host, *window,
                      {host::PageLoadStage::Started, "ornel://localhost/non-raggiungibile"});
  // Only the editor URL starts a check. With the offline switch set, the check fails and the
  // window is sent to the offline page exactly once.
  on_editor_page_load(host, *window, {host::PageLoadStage::Started, editor_url()});
  ASSERT_TRUE(wait_navigated("editor-7"));
  EXPECT_EQ(host.fake_window("editor-7")->navigations(),
            std::vector<std::string>{offline_page_url()});
}

TEST_F(EditorWindowTest, ClipboardReadOnlyForTheEditorHostsOverHttps) {
  struct Case {
    host::PermissionKind kind;
    std::string url;
    host::PermissionDecision want;
  };
  // Only a ClipboardRead request from one of the editor hosts, over https on the default port, is
  // allowed. Every other request is left at Default, including other permission kinds from the
  // editor URL.
  const Case cases[] = {
      {host::PermissionKind::ClipboardRead, "https://pdf.ornel.it/editor",
       host::PermissionDecision::Allow},
      {host::PermissionKind::ClipboardRead, "https://pdf-dev.ornel.it/editor?x=1",
       host::PermissionDecision::Allow},
      {host::PermissionKind::ClipboardRead, "https://pdf.ornel.it:8443/editor",
       host::PermissionDecision::Default},
      {host::PermissionKind::ClipboardRead, "http://pdf.ornel.it/editor",
       host::PermissionDecision::Default},
      {host::PermissionKind::ClipboardRead, "https://pdf.ornel.it.evil.example/",
       host::PermissionDecision::Default},
      {host::PermissionKind::Notifications, "https://pdf.ornel.it/editor",
       host::PermissionDecision::Default},
  };
  for (const auto& c : cases) {
    host::PermissionRequestEvent request{c.kind, c.url};
    on_editor_permission_request(request);
    EXPECT_EQ(request.decision, c.want) << c.url;
  }
}

TEST_F(EditorWindowTest, FrameToggleFlipsTheSwitchAndItsCheckMark) {
  auto& host = make_host();
  const auto tmp = std::filesystem::path(std::getenv("TMPDIR"));
  // Both log files, including the rotated .1 copy, are placed under tmp. Turning logging off must
  // remove them.
  m_dir.write("tmp/ornel-thumb.log", "x");
  m_dir.write("tmp/ornel-thumb.log.1", "x");
  host::WindowOptions o;
  o.label = "editor-0";
  o.menu = host::MenuBarModel{};
  // Five empty submenus make the frame items land in the fourth one (index 3), whose last child is
  // the check item.
  for (int i = 0; i < 5; ++i) o.menu->menus.push_back({host::MenuEntryKind::Submenu});
  append_frame_items(*o.menu, false, kEnglish);
  const host::MenuEntry& toggle = o.menu->menus[3].children.back();
  EXPECT_EQ(toggle.label, "PDF preview diagnostic log");
  EXPECT_EQ(toggle.kind, host::MenuEntryKind::Check);
  ASSERT_TRUE(host.create_window(o).has_value());

  EXPECT_FALSE(read_thumbnail_logging().on);
  // Each handled call flips the persisted switch and the menu's check mark together. An item id
  // that the frame does not own returns false.
  ASSERT_TRUE(handle_frame_menu_item(host, "editor-0", kThumbnailLoggingItem));
  EXPECT_TRUE(read_thumbnail_logging().on);
  EXPECT_TRUE(
      find_menu_entry(host.fake_window("editor-0")->menu()->menus, kThumbnailLoggingItem)->checked);
  ASSERT_TRUE(handle_frame_menu_item(host, "editor-0", kThumbnailLoggingItem));
  EXPECT_FALSE(read_thumbnail_logging().on);
  EXPECT_FALSE(std::filesystem::exists(tmp / "ornel-thumb.log"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "ornel-thumb.log.1"));
  EXPECT_FALSE(handle_frame_menu_item(host, "editor-0", "file.save"));
}

}  // namespace
}  // namespace ornel
