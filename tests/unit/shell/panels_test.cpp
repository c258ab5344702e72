/*
 * Checks how a window's panel report is merged with the sides saved in pannelli.json and pushed to
 * the menu through an apply callback. Saving happens only when layout is remembered, and a failed
 * apply saves nothing.
 */
#include "shell/panels.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel {
namespace {

using testing::TempDir;

TEST(Panels, ReportMergesWithTheSavedSides) {
  TempDir dir;
  Menus menus;
  int applied = 0;
  // The callback counts its calls and checks the state it is given: the unknown left side stays
  // nullopt and properties is false.
  const ApplyMenuState apply = [&](const WindowMenu& m) -> std::expected<void, std::string> {
    ++applied;
    EXPECT_EQ(m.left_pane, std::nullopt);
    EXPECT_EQ(m.properties, false);
    return {};
  };
  ASSERT_TRUE(apply_panel_report(dir.path(), "editor-0", menus, std::nullopt, false, true, apply).has_value());
  EXPECT_EQ(applied, 1);
  // The first report is saved with left as null and right as the reported false.
  EXPECT_EQ(TempDir::read(dir / "pannelli.json"), "{\n  \"left\": null,\n  \"right\": false\n}");

  dir.write("pannelli.json", R"({"left": true, "right": true})");
  // Against a saved file, left keeps its saved true because the report gives no left value, while
  // right takes the reported false.
  ASSERT_TRUE(apply_panel_report(dir.path(), "editor-0", menus, std::nullopt, false, true, apply).has_value());
  EXPECT_EQ(read_panel_prefs(dir / "pannelli.json"), (PanelPrefs{true, false}));
}

TEST(Panels, NoSaveWithoutRememberedLayoutOrOnMenuFailure) {
  TempDir dir;
  Menus menus;
  ASSERT_TRUE(write_shell_prefs(dir / "impostazioni.json", true, false).has_value());
  // With layout remembering off nothing is saved, yet the window's menu record is still updated. A
  // null callback is accepted.
  ASSERT_TRUE(apply_panel_report(dir.path(), "editor-0", menus, true, true, true, nullptr).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "pannelli.json"));
  EXPECT_EQ((**menus.windows.lock())["editor-0"].left_pane, true);

  ASSERT_TRUE(write_shell_prefs(dir / "impostazioni.json", true, true).has_value());
  const ApplyMenuState failing = [](const WindowMenu&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("menu item gone"));
  };
  // A failing callback's error is returned as it is, and the panel file is not written.
  EXPECT_EQ(apply_panel_report(dir.path(), "editor-0", menus, true, true, true, failing).error(), "menu item gone");
  EXPECT_FALSE(std::filesystem::exists(dir / "pannelli.json"));
}

}  // namespace
}  // namespace ornel
