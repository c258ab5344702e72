/*
 * Tests how the host installs per-window menu bars and serves local scheme pages, using the fake
 * host from the desktop test fixture. The first test creates windows, changes the shared Menus
 * records, calls rebuild_menus and then reset_menu_for_load, and reads each fake window's
 * installed bar back. The second test sends a table of scheme requests to local_page_handler and
 * checks the status, content type and body of each answer.
 */
#include "ui/host_menus.h"

#include <gtest/gtest.h>

#include "shell/editor_frame.h"
#include "shell/states.h"
#include "ui/local_page_handler.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::FakeHost;

// An empty subclass, so these tests run on the DesktopTest fixture under their own suite name.
class HostMenus : public testing::DesktopTest {};

TEST_F(HostMenus, EveryEditorWindowGetsItsBarWithTheFrameToggle) {
  FakeHost& host = make_host();
  // Two editor windows and one whose label is not an editor label; only the editor windows are
  // expected to get a bar.
  for (const char* label : {"editor-1", "editor-0", "preferences"}) {
    host::WindowOptions o;
    o.label = label;
    o.title = "Ornel PDF";
    ASSERT_TRUE(host.create_window(o).has_value());
  }
  // Turns the thumbnail logging setting on, so the frame's toggle is expected to be checked below.
  ASSERT_TRUE(write_thumbnail_logging(true).has_value());
  (**host.state<Menus>()->windows.lock())["editor-0"].has_document = true;

  rebuild_menus(host);
  EXPECT_FALSE(host.fake_window("preferences")->menu().has_value());
  for (const char* label : {"editor-0", "editor-1"}) {
    const auto bar = host.fake_window(label)->menu();
    ASSERT_TRUE(bar.has_value()) << label;
    ASSERT_EQ(bar->menus.size(), 5u);
    // The toggle is expected as the last child of the menu at index 3, after the entries that
    // build_menu puts there.
    const host::MenuEntry& toggle = bar->menus[3].children.back();
    EXPECT_EQ(toggle.id, kThumbnailLoggingItem);
    EXPECT_TRUE(toggle.checked);
    // The Window menu lists both editor windows, the owner checked.
    EXPECT_TRUE(find_menu_entry(bar->menus, std::string("window.focus.") + label)->checked);
  }
  // The page's report enables the document items of its own window only.
  EXPECT_TRUE(find_menu_entry(host.fake_window("editor-0")->menu()->menus, "file.print")->enabled);
  // editor-1 never had has_document set, so its print item stays disabled.
  EXPECT_FALSE(find_menu_entry(host.fake_window("editor-1")->menu()->menus, "file.print")->enabled);

  // A load resets what the page reported.
  reset_menu_for_load(host, "editor-0", "https://pdf.ornel.it/editor?x");
  EXPECT_FALSE(find_menu_entry(host.fake_window("editor-0")->menu()->menus, "file.print")->enabled);
  // Copies the record out of the locked map; the temporary guard is released at the end of the
  // statement.
  const WindowMenu record = (**host.state<Menus>()->windows.lock()).at("editor-0");
  EXPECT_FALSE(record.has_document);
  EXPECT_FALSE(record.signed_in.has_value());
  // A load of a local-scheme page records signed_in as false, while the web load above left it
  // unset.
  reset_menu_for_load(host, "editor-0", "ornel://localhost/avvio");
  EXPECT_EQ((**host.state<Menus>()->windows.lock()).at("editor-0").signed_in, false);
}

TEST_F(HostMenus, OwnSchemeServesOnlyItsPages) {
  FakeHost& host = make_host();
  struct Case {
    std::string path;
    std::optional<std::string> query;
    bool start_page;
  };
  // Every answer is 200 HTML. Paths that contain the start marker anywhere get the start page.
  // Root, empty and traversal paths, a script name, and a marker present only in the query all get
  // the minimal page.
  const Case cases[] = {
      {"/avvio", std::nullopt, true},
      {"/x-avvio-y", std::nullopt, true},
      {"/", std::nullopt, false},
      {"", std::nullopt, false},
      {"/etc/passwd", std::nullopt, false},
      {"/../../../../etc/passwd", std::nullopt, false},
      {"/page_shell_script.js", std::nullopt, false},
      {"/favicon.ico", std::string("avvio=1"), false},
  };
  for (const auto& c : cases) {
    host::SchemeRequest request;
    request.path = c.path;
    request.query = c.query;
    const host::SchemeResponse response = local_page_handler(host, request);
    EXPECT_EQ(response.status, 200) << c.path;
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8") << c.path;
    if (c.start_page) {
      EXPECT_NE(response.body.find("Ornel PDF"), std::string::npos) << c.path;
    } else {
      EXPECT_EQ(response.body, "<!DOCTYPE html><title>Ornel</title>") << c.path;
    }
  }
  // This path gets a page that carries the retry_editor hook.
  host::SchemeRequest unreachable;
  unreachable.path = "/non-raggiungibile";
  EXPECT_NE(local_page_handler(host, unreachable).body.find("retry_editor"), std::string::npos);
}

}  // namespace
}  // namespace ornel
