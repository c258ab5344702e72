/*
 * Tests for editor window events. A close request is held while the close guard is on or the
 * window has unsaved changes, and the page is asked to close through a script until it marks the
 * window as closing. Closing the last editor window also closes the auxiliary windows, unless the
 * program runs in background. Dropped files open the first real PDF and list the rejected ones in
 * a warning, with repeated drops filtered by time. The about window gives its owner back when
 * destroyed.
 */
#include "shell/window_events.h"

#include <gtest/gtest.h>

#include "shell/desktop_command.h"
#include "shell/editor_window.h"
#include "shell/run_events.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using namespace std::chrono_literals;
using testing::DesktopTest;
using testing::FakeHost;
using testing::FakeWindow;

class WindowEvents : public DesktopTest {
 protected:
  // Editor windows with the shell's event handler, and an auxiliary window without one.
  FakeHost& host_with(const std::vector<std::string>& labels) {
    FakeHost& host = make_host();
    for (const std::string& label : labels) {
      host::WindowOptions o;
      o.label = label;
      if (label.starts_with("editor-")) {
        // The label is copied into the handler because the handler outlives the loop; the host is
        // captured by reference.
        o.handlers.push_back([&host, label](host::Window& w, host::WindowEvent& e) {
          on_editor_window_event(host, label, w, e);
        });
      }
      EXPECT_TRUE(host.create_window(o).has_value());
    }
    return host;
  }
  void set_dirty(const std::string& label, bool dirty) {
    auto guard = m_host->state<Menus>()->windows.lock();
    (**guard)[label].is_dirty = dirty;
  }
  // Sets the shared close guard that every editor window checks.
  void set_guard(bool on) { **m_host->state<WindowCloseState>()->guard.lock() = on; }
  // A page asked to close receives the window.close desktop command script.
  static bool asked_to_close(FakeWindow& w) {
    const auto& s = w.scripts();
    return std::find(s.begin(), s.end(), desktop_command_script("window.close")) != s.end();
  }
};

TEST_F(WindowEvents, CloseIsHeldBackForTheGuardOrUnsavedChangesUntilThePageCloses) {
  struct Case {
    bool guard;
    bool dirty;
    bool closes_at_once;
  };
  for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false},
                       Case{true, true, false}}) {
    FakeHost& host = host_with({"editor-0"});
    set_guard(c.guard);
    set_dirty("editor-0", c.dirty);
    FakeWindow& w = *host.fake_window("editor-0");
    const host::WindowPtr keep = host.window("editor-0");
    // The close goes through at once only with neither the guard nor unsaved changes. Otherwise it
    // is refused and the page is asked to close.
    EXPECT_EQ(w.user_close(), c.closes_at_once) << c.guard << c.dirty;
    EXPECT_EQ(asked_to_close(w), !c.closes_at_once);
    if (c.closes_at_once) continue;
    // Asked again, the page is asked again; once the page lets it go, the next close passes.
    EXPECT_FALSE(w.user_close());
    **host.state<WindowCloseState>()->closing.lock() = {"editor-0"};
    // With the window marked as closing, the close goes through, and the label then leaves the
    // closing set.
    EXPECT_TRUE(w.user_close());
    EXPECT_FALSE(w.alive());
    EXPECT_TRUE(host.state<WindowCloseState>()->closing.lock_anyway()->empty());
  }
}

TEST_F(WindowEvents, TheLastEditorWindowTakesTheAuxiliaryWindowsWithItUnlessInBackground) {
  for (const bool background : {false, true}) {
    FakeHost& host = host_with({"editor-0", "editor-1", "preferenze", "console-mcp"});
    host.state<ReceivedPdfs>()->notify = true;
    host.state<ReceivedPdfs>()->background = background;
    ASSERT_TRUE(host.fake_window("editor-0")->user_close());
    // editor-1 is still open, so the auxiliary windows stay.
    EXPECT_NE(host.window("preferenze"), nullptr) << "one editor window is left";
    ASSERT_TRUE(host.fake_window("editor-1")->user_close());
    // Closing the last editor window closes preferenze and console-mcp, unless background is on.
    EXPECT_EQ(host.window("preferenze") == nullptr, !background);
    EXPECT_EQ(host.window("console-mcp") == nullptr, !background);
  }
}

TEST_F(WindowEvents, DropsOpenTheFirstPdfAndListTheRest) {
  FakeHost& host = host_with({"editor-0"});
  const auto a = m_dir.write("a.pdf", "%PDF-1.7 a");
  const auto b = m_dir.write("b.pdf", "%PDF-1.7 b");
  const auto notes = m_dir.write("notes.txt", "text");
  const auto fake = m_dir.write("fake.pdf", "not a pdf at all");
  const auto start = std::chrono::steady_clock::now();
  // Order matters here. notes.txt is not a PDF and a.pdf is the first valid one. fake.pdf has a
  // .pdf name without the signature, and b.pdf is valid but comes second.
  on_editor_files_dropped(host, "editor-0", {notes.string(), a.string(), fake.string(), b.string()},
                          start);
  // The opening and the dialog are queued, so they happen only here.
  host.run_pending();
  auto documents = host.state<Documents>()->windows.lock_anyway();
  ASSERT_TRUE(documents->contains("editor-0"));
  EXPECT_EQ(documents->at("editor-0").path, a);
  ASSERT_EQ(host.dialogs().size(), 1u);
  const host::MessageDialog& dialog = host.dialogs().front().message;
  EXPECT_EQ(dialog.title, "Ornel PDF");
  EXPECT_EQ(dialog.kind, host::MessageKind::Warning);
  EXPECT_EQ(dialog.message,
            "Ornel PDF opens PDF files only. These files were not opened:\n\nnotes.txt\nfake.pdf");
}

TEST_F(WindowEvents, TheSameDropWithinTwoSecondsIsHandledOnce) {
  FakeHost& host = host_with({"editor-0"});
  const auto notes = m_dir.write("notes.txt", "text");
  const auto start = std::chrono::steady_clock::now();
  on_editor_files_dropped(host, "editor-0", {notes.string()}, start);
  // 1900 ms after the first, the same drop is ignored.
  on_editor_files_dropped(host, "editor-0", {notes.string()}, start + 1900ms);
  on_editor_files_dropped(host, "editor-0", {notes.string()}, start - 1s);  // clock went back
  host.run_pending();
  // Three drops give one dialog: both the repeat and the drop earlier in time are ignored.
  EXPECT_EQ(host.dialogs().size(), 1u);
  // Two seconds after the first, the same drop is handled again.
  on_editor_files_dropped(host, "editor-0", {notes.string()}, start + 2s);
  host.run_pending();
  EXPECT_EQ(host.dialogs().size(), 2u);
}

TEST(DroppedFiles, TheSignatureMustBeginInTheFirstKilobyte) {
  testing::TempDir dir;
  // Leading spaces push the signature back. It is accepted at offset 1019, where the five bytes
  // %PDF- end at byte 1024, and refused at offset 1020.
  for (const auto& [offset, accepted] : {std::pair{0, true}, {1019, true}, {1020, false}}) {
    // The .PDF extension is in upper case.
    const auto path = dir.write("f" + std::to_string(offset) + ".PDF",
                                std::string(static_cast<std::size_t>(offset), ' ') + "%PDF-1.4");
    EXPECT_EQ(is_droppable_pdf(path), accepted) << offset;
  }
  // A folder and a missing file are both refused.
  EXPECT_FALSE(is_droppable_pdf(dir.path()));
  EXPECT_FALSE(is_droppable_pdf(dir / "missing.pdf"));
}

TEST(DroppedFiles, MoreThanTenRejectedNamesEndInACount) {
  std::vector<std::filesystem::path> rejected;
  for (int i = 0; i < 12; ++i) rejected.emplace_back("/x/n" + std::to_string(i) + ".txt");
  const std::string text = rejected_files_text(rejected, kFrench);
  EXPECT_TRUE(text.starts_with(
      "Ornel PDF n’ouvre que des fichiers PDF. Ces fichiers n’ont pas été ouverts :\n\nn0.txt\n"));
  // With twelve rejected names, the first ten, n0 to n9, are listed and the other two are counted.
  EXPECT_TRUE(text.ends_with("n9.txt\n… (+2)")) << text;
}

}  // namespace
}  // namespace ornel

namespace ornel {
namespace {

TEST_F(WindowEvents, TheOwnerComesBackWhenTheAboutWindowIsDestroyed) {
  testing::FakeHost& host = host_with({"editor-0"});
  auto* owner = host.fake_window("editor-0");
  // The owner is disabled first, so the test can see it re-enabled.
  ASSERT_TRUE(owner->set_enabled(false).has_value());
  host::WindowEvent focus = host::FocusEvent{true};
  on_about_window_event(host, "editor-0", focus);
  EXPECT_FALSE(owner->is_enabled()) << "only the destruction counts";
  host::WindowEvent destroyed = host::DestroyedEvent{};
  on_about_window_event(host, "editor-0", destroyed);
  // Destruction re-enables the owner and focuses it.
  EXPECT_TRUE(owner->is_enabled());
  EXPECT_TRUE(owner->is_focused());
  on_about_window_event(host, "editor-9", destroyed);  // a missing owner is skipped
}

}  // namespace
}  // namespace ornel
