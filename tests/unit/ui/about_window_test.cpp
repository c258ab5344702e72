/*
 * Checks how the about window is sized, placed, addressed and owned, first through the pure
 * helpers and then through a fake host. That host has one 1400 by 900 editor window at (100, 50)
 * on a 700-pixel monitor. An owner window is disabled while the about window is open and gets
 * input and focus back when it closes. A new request closes the open window and builds another,
 * and the news path also records the program version as seen.
 */
#include "ui/about_window.h"

#include <gtest/gtest.h>

#include "shell/editor_rules.h"
#include "ui/about_page.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::FakeHost;
using testing::FakeWindow;

// Work area and full bounds are the same rectangle, in physical pixels: the logical height times
// the scale.
host::Monitor monitor_of_height(std::uint32_t logical_height, double scale = 1.0) {
  const auto h = static_cast<std::uint32_t>(logical_height * scale);
  return host::Monitor{{0, 0, 3000, h}, {0, 0, 3000, h}, scale};
}

TEST(AboutWindowRules, HeightFittedToTheWorkArea) {
  struct Case {
    std::uint32_t work_height;
    double scale;
    std::optional<double> fitted;
  };
  // These cases keep a 40-pixel margin: 700 gives 660, and 759 gives 719, while 760 already fits
  // 720 and gives nothing. A height of 340 or less also gives nothing, and scale 2 still yields
  // 660 as a logical value.
  const Case cases[] = {
      {700, 1.0, 660}, {700, 2.0, 660}, {1080, 1.0, std::nullopt}, {760, 1.0, std::nullopt},
      {759, 1.0, 719}, {341, 1.0, 301}, {340, 1.0, std::nullopt},  {200, 1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitted_height(monitor_of_height(c.work_height, c.scale), 720), c.fitted)
        << c.work_height << " at " << c.scale;
  }
  // The tutorials window's own height.
  EXPECT_EQ(fitted_height(monitor_of_height(500), 570), std::optional<double>(460));
  EXPECT_EQ(fitted_height(monitor_of_height(320), 570), std::nullopt);
}

TEST(AboutWindowRules, CentredOverTheOwnerButNeverAboveIt) {
  // (1400 - 560) / 2 = 420 and (900 - 720) / 2 = 90, added to the owner's corner, give (520, 140).
  EXPECT_EQ(centred_over({100, 50}, {1400, 900}, {560, 720}), (host::PhysicalPosition{520, 140}));
  // A window taller than its owner keeps the owner's top edge.
  EXPECT_EQ(centred_over({100, 50}, {600, 400}, {560, 720}), (host::PhysicalPosition{120, 50}));
  // x = -1000 + (400 - 560) / 2 = -1080 and is kept, while y would be 0 - 210 and is raised to the
  // owner's top, 0.
  EXPECT_EQ(centred_over({-1000, 0}, {400, 300}, {560, 720}), (host::PhysicalPosition{-1080, 0}));
}

// Only non-empty values are appended, here in the order build, radaee, buildId. Spaces become +, &
// and / are percent-encoded, and ü becomes its two UTF-8 bytes.
TEST(AboutWindowRules, AddressCarriesThePresentValuesFormEncoded) {
  EXPECT_EQ(about_page_address({}), "ornel://localhost/informazioni");
  AboutRequest r;
  r.build = "b 1&2";
  r.editor.radaee = "3.1";
  r.editor.build_id = "ü/x";
  EXPECT_EQ(about_page_address(r),
            "ornel://localhost/informazioni?build=b+1%262&radaee=3.1&buildId=%C3%BC%2Fx");
}

class AboutWindow : public testing::DesktopTest {
 protected:
  // Each test starts from this host with the monitor and editor-1 already in place.
  FakeHost& host_with_editor() {
    FakeHost& h = make_host();
    h.set_monitors({monitor_of_height(700)});
    host::WindowOptions o;
    o.label = "editor-1";
    o.inner_size = host::LogicalSize{1400, 900};
    o.position = host::PhysicalPosition{100, 50};
    auto made = h.create_window(o);
    EXPECT_TRUE(made.has_value());
    return h;
  }
  static FakeWindow* about(FakeHost& h) { return h.fake_window(kAboutLabel); }
};

TEST_F(AboutWindow, OverAnEditorWindowItIsCentredAndModal) {
  FakeHost& h = host_with_editor();
  // The build is looked up by the owner's label, and only the values present reach the address.
  if (auto guard = h.state<Updates>()->data.lock()) (**guard).window_builds["editor-1"] = "b-9";
  if (auto guard = h.state<EditorVersion>()->data.lock()) (**guard).version = "v3";
  ASSERT_TRUE(open_about_for_window(h, "editor-1").has_value());
  h.run_pending();
  FakeWindow* w = about(h);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->options().owner, std::optional<std::string>("editor-1"));
  EXPECT_EQ(w->options().url, "ornel://localhost/informazioni?build=b-9&version=v3");
  EXPECT_EQ(w->title(), about_title(ui_language()));
  // The same centring as in the rules test over editor-1: (520, 140).
  EXPECT_EQ(w->outer_position(), (host::PhysicalPosition{520, 140}));
  FakeWindow* editor = h.fake_window("editor-1");
  EXPECT_FALSE(editor->is_enabled());

  // Closing it gives the editor window back its input and the focus.
  ASSERT_TRUE(w->user_close());
  EXPECT_TRUE(editor->is_enabled());
  EXPECT_TRUE(editor->is_focused());
}

TEST_F(AboutWindow, ANewRequestReplacesTheOpenWindow) {
  FakeHost& h = host_with_editor();
  show_about_window(h, {.owner = "editor-1"});
  // Holding the pointer keeps the first window readable after the host drops it, so its close
  // requests can still be counted.
  const host::WindowPtr kept = h.window(kAboutLabel);  // outlives its destruction
  auto* first = static_cast<FakeWindow*>(kept.get());
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(h.fake_window("editor-1")->is_enabled());
  show_about_window(h, {.build = "b-2"});
  EXPECT_EQ(first->close_requests(), 1);
  FakeWindow* second = about(h);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->options().url, "ornel://localhost/informazioni?build=b-2");
  // Without an owner: not owned, not moved, and the editor window takes input again.
  EXPECT_EQ(second->options().owner, std::nullopt);
  EXPECT_TRUE(h.fake_window("editor-1")->is_enabled());
  // Two creations under one label show that the old window was replaced rather than reused.
  EXPECT_EQ(std::count(h.created_labels().begin(), h.created_labels().end(), "about"), 2);
}

TEST_F(AboutWindow, FromTheCommandLineItHasNoOwnerAndFitsTheScreen) {
  FakeHost& h = host_with_editor();
  ASSERT_TRUE(open_about(h).has_value());
  h.run_pending();
  FakeWindow* w = about(h);
  ASSERT_NE(w, nullptr);
  // No monitor known: the size stays.
  EXPECT_EQ(w->inner_size(), (host::PhysicalSize{560, 720}));
  EXPECT_TRUE(h.fake_window("editor-1")->is_enabled());
  EXPECT_EQ(w->options().owner, std::nullopt);

  w->set_monitor(monitor_of_height(700, 2.0));
  w->set_scale_factor(2.0);
  fit_to_monitor(*w, kAboutWidth, kAboutHeight);
  // 560 by 660 logical at scale 2 gives 1120 by 1320 physical, with the height fitted to the
  // 700-pixel work area.
  EXPECT_EQ(w->inner_size(), (host::PhysicalSize{1120, 1320}));
}

TEST_F(AboutWindow, AnOwnerThatIsGoneIsIgnoredAndAFailedBuildIsLogged) {
  FakeHost& h = host_with_editor();
  show_about_window(h, {.owner = "editor-7"});
  ASSERT_NE(about(h), nullptr);
  // editor-7 does not exist, so the window opens without an owner instead of failing.
  EXPECT_EQ(about(h)->options().owner, std::nullopt);
  about(h)->user_close();
  h.fail_window_creation("no display");
  ::testing::internal::CaptureStderr();
  show_about_window(h, {.owner = "editor-1"});
  // A failed creation is reported once on stderr and leaves the editor window enabled.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ornel-desktop] voce di menu help.about: no display\n");
  EXPECT_TRUE(h.fake_window("editor-1")->is_enabled());
}

TEST_F(AboutWindow, TheNewsOpenOverTheNewWindowAndTheVersionCountsAsSeen) {
  FakeHost& h = host_with_editor();
  if (auto guard = h.state<EditorVersion>()->data.lock()) (**guard).build_id = "id-1";
  // Notes are due before the news opens and not after, because the current version is then written
  // to ultima-versione.txt.
  ASSERT_TRUE(last_version_needs_notes(data_dir(), kProgramVersion));
  about_news(h, "editor-1", std::chrono::milliseconds(0));
  h.run_pending();
  ASSERT_NE(about(h), nullptr);
  EXPECT_EQ(about(h)->options().owner, std::optional<std::string>("editor-1"));
  EXPECT_EQ(about(h)->options().url, "ornel://localhost/informazioni?buildId=id-1");
  EXPECT_EQ(testing::TempDir::read(data_dir() / "ultima-versione.txt"), "1.1.55");
  EXPECT_FALSE(last_version_needs_notes(data_dir(), kProgramVersion));
}

}  // namespace
}  // namespace ornel
