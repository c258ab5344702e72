/*
 * Checks resetting the editor. It covers the offline-copy marker file, which is created or removed
 * without following links, and a warning dialog that changes nothing when cancelled. A confirmed
 * reset removes the marker, sends each editor window to the start page, clears website data once
 * and then reloads those windows through a callback the fixture records.
 */
#include "ui/editor_reset.h"

#include <gtest/gtest.h>

#include "host/local_url.h"
#include "shell/window_start.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::DesktopTest;
using testing::FakeHost;

class EditorReset : public DesktopTest {
 protected:
  // The marker's path is fixed once per process: one folder serves every test.
  EditorReset() {
    static const testing::TempDir marker_dir;
    set_offline_copy_marker_path(marker_dir / "editor-offline-sw");
  }
  fs::path marker() const { return *offline_copy_marker_path(); }

  FakeHost& host_with(const std::vector<std::string>& labels) {
    FakeHost& host = make_host();
    for (const std::string& label : labels) {
      host::WindowOptions o;
      o.label = label;
      EXPECT_TRUE(host.create_window(o).has_value());
    }
    return host;
  }
  // The reload only records labels, so the tests see which windows would reload and in which
  // order.
  ReloadWindow recorder() {
    return [this](host::App&, const std::string& label) { m_reloaded.push_back(label); };
  }
  std::vector<std::string> m_reloaded;
};

TEST_F(EditorReset, TheMarkerIsOneEmptyFileAndNeverFollowsALink) {
  // Setting twice leaves a single empty file rather than added content.
  set_offline_copy_marker(true);
  set_offline_copy_marker(true);
  EXPECT_EQ(testing::TempDir::read(marker()), "");
  set_offline_copy_marker(false);
  EXPECT_FALSE(fs::exists(marker()));
  set_offline_copy_marker(false);  // nothing to delete: no error

  const auto target = m_dir.write("elsewhere.txt", "keep");
  // With the marker replaced by a link, both calls act on the link itself: the target keeps its
  // text and no link remains.
  fs::create_symlink(target, marker());
  set_offline_copy_marker(true);
  set_offline_copy_marker(false);
  EXPECT_EQ(testing::TempDir::read(target), "keep");
  EXPECT_FALSE(fs::is_symlink(marker()));
}

TEST_F(EditorReset, CancellingChangesNothing) {
  FakeHost& host = host_with({"editor-0"});
  set_offline_copy_marker(true);
  confirm_reset(host, recorder());
  host.run_pending();
  ASSERT_EQ(host.dialogs().size(), 1u);
  const host::MessageDialog& d = host.dialogs().front().message;
  EXPECT_EQ(d.title, "Reset Ornel PDF");
  EXPECT_EQ(d.ok_label, "Reset");
  EXPECT_EQ(d.cancel_label, "Cancel");
  EXPECT_EQ(d.kind, host::MessageKind::Warning);
  // The dialog has no parent window even though editor-0 exists.
  EXPECT_FALSE(d.parent.has_value());
  host.answer_message(false);
  host.run_pending();
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_TRUE(host.fake_window("editor-0")->navigations().empty());
  EXPECT_EQ(host.website_data_clears(), 0);
}

TEST_F(EditorReset, AConfirmedResetUnloadsClearsAndReloadsEveryEditorWindow) {
  // Runs twice, the second time with clearing failing, and expects the same outcome both times.
  for (const bool clearing_fails : {false, true}) {
    // The recorded list is shared by both passes, so it is emptied first.
    m_reloaded.clear();
    // editor-1 is created first, yet reloads are expected as editor-0 then editor-1.
    FakeHost& host = host_with({"editor-1", "editor-0", "preferenze"});
    if (clearing_fails) host.fail_clear_website_data("disk full");
    set_offline_copy_marker(true);
    confirm_reset(host, recorder());
    host.run_pending();
    host.answer_message(true);
    host.run_pending();
    EXPECT_FALSE(fs::exists(marker()));
    // Each editor window goes once to the start page, while preferenze is left alone.
    for (const char* label : {"editor-0", "editor-1"}) {
      EXPECT_EQ(host.fake_window(label)->navigations(),
                std::vector<std::string>{host::local_page_url("avvio")});
    }
    EXPECT_TRUE(host.fake_window("preferenze")->navigations().empty());
    EXPECT_EQ(host.website_data_clears(), 1);
    // A failed clearing still reloads, so no window stays on the start page.
    EXPECT_EQ(m_reloaded, (std::vector<std::string>{"editor-0", "editor-1"}));
  }
}

TEST_F(EditorReset, WithOnlyAnAuxiliaryWindowTheProfileIsStillCleared) {
  FakeHost& host = host_with({"preferenze"});
  // Called directly with true and no dialog, it still clears website data once, though no window
  // is reloaded.
  perform_reset(host, true, recorder());
  host.run_pending();
  EXPECT_EQ(host.website_data_clears(), 1);
  EXPECT_TRUE(m_reloaded.empty());
}

}  // namespace
}  // namespace ornel
