/*
 * Tests for the shell's settings files. Each read function falls back to its defaults on a missing
 * or invalid file (nullopt for window geometry) rather than failing. Each write function emits
 * fixed two-space JSON, creates missing parent folders and reports failures as strings. One bad
 * field or duplicated known key turns the whole file into defaults, while unknown keys are ignored
 * even when repeated. The editor language lives in a separate plain-text file in the data folder.
 */
#include "shell/settings.h"

#include <functional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel {
namespace {

using testing::TempDir;

// Every reader gives its defaults for these files, whatever the file is meant to hold.
TEST(Settings, BadFilesReadAsDefaults) {
  // The cases include a wrong type, an unknown zoom name, and percent mode without a whole-number
  // percent. They also cover a negative width, maximized without bounds, and an x of 2147483648,
  // one past the largest 32-bit signed value. The last case is valid JSON over 2 MiB long.
  const std::string bad_files[] = {
      "",
      "{\"checkUpdates\": fal",
      std::string("\x00\xFF\xFE\x01", 4),
      "\xEF\xBB\xBF{\"checkUpdates\": false, \"left\": true, \"autoOpen\": false}",
      "[]",
      "null",
      "{} {}",
      "{\"checkUpdates\": false, \"checkUpdates\": false, \"rememberLayout\": false}",
      "{\"checkUpdates\": \"no\", \"rememberLayout\": false}",
      "{\"openZoom\": \"fitWidth\", \"openZoom\": \"fitWidth\"}",
      "{\"openZoom\": \"zoomed\"}",
      "{\"openZoom\": \"fitWidth\", \"lastZoom\": {\"mode\": \"percent\"}}",
      "{\"lastZoom\": {\"mode\": \"percent\", \"percent\": 1.5}}",
      "{\"left\": 1, \"right\": false}",
      "{\"autoOpen\": 0}",
      "{\"bounds\": {\"x\": 1, \"y\": 2, \"width\": -5, \"height\": 3}}",
      "{\"maximized\": true}",
      "{\"bounds\": {\"x\": 1, \"y\": 2, \"width\": 3, \"height\": 4, \"x\": 1}}",
      "{\"bounds\": {\"x\": 2147483648, \"y\": 2, \"width\": 3, \"height\": 4}}",
      "{\"x\": \"" + std::string(2 * 1024 * 1024, 'a') + "\"}",
  };
  for (const std::string& content : bad_files) {
    TempDir dir;
    const auto f = dir.write("settings.json", content);
    // Only the first 60 characters label a failure, so the 2 MiB case does not flood the output.
    const std::string what = content.substr(0, 60);
    EXPECT_EQ(read_shell_prefs(f), ShellPrefs{}) << what;
    EXPECT_EQ(read_view_prefs(f), ViewPrefs{}) << what;
    EXPECT_EQ(read_panel_prefs(f), PanelPrefs{}) << what;
    EXPECT_EQ(read_window_geometry(f), std::nullopt) << what;
    // read_about_prefs takes the data folder rather than a file, so the content is also written
    // into that folder as informazioni.json.
    const DataDir data = dir.path();
    dir.write("informazioni.json", content);
    EXPECT_TRUE(read_about_prefs(data)) << what;
  }
}

TEST(Settings, ShellPrefs) {
  TempDir dir;
  EXPECT_EQ(read_shell_prefs(dir / "missing.json"), ShellPrefs{});
  const auto f = dir.write("impostazioni.json", R"({"checkUpdates": false, "other": 1, "other": 2})");
  // The repeated unknown key is ignored, and rememberLayout keeps its default, true.
  EXPECT_EQ(read_shell_prefs(f), (ShellPrefs{false, true}));
  // Having no path at all also yields the defaults.
  EXPECT_EQ(load_shell_prefs(std::nullopt), ShellPrefs{});

  // sub/dir does not exist yet; the writer creates it.
  const auto out = dir / "sub/dir/impostazioni.json";
  ASSERT_TRUE(write_shell_prefs(out, false, true).has_value());
  EXPECT_EQ(TempDir::read(out), "{\n  \"checkUpdates\": false,\n  \"rememberLayout\": true\n}");
  EXPECT_EQ(read_shell_prefs(out), (ShellPrefs{false, true}));
}

TEST(Settings, WindowGeometry) {
  TempDir dir;
  const auto f = dir.write("finestra.json", R"({"bounds": {"width": 800, "height": 600, "x": -10, "y": 5}})");
  // Key order inside bounds does not matter, negative coordinates are kept, and a missing
  // maximized reads as false.
  EXPECT_EQ(read_window_geometry(f), (WindowGeometry{Rect{-10, 5, 800, 600}, false}));
  ASSERT_TRUE(write_window_geometry(f, WindowGeometry{Rect{1, 2, 3, 4}, true}).has_value());
  EXPECT_EQ(TempDir::read(f),
            "{\n  \"bounds\": {\n    \"x\": 1,\n    \"y\": 2,\n    \"width\": 3,\n    \"height\": 4\n"
            "  },\n  \"maximized\": true\n}");
  EXPECT_EQ(read_window_geometry(f), (WindowGeometry{Rect{1, 2, 3, 4}, true}));
}

TEST(Settings, ViewPrefs) {
  TempDir dir;
  const ViewPrefs defaults = read_view_prefs(dir / "missing.json");
  EXPECT_EQ(defaults.open_zoom, OpenZoom::Last);
  EXPECT_EQ(defaults.last_zoom.mode, Zoom::Mode::FitPage);

  const auto f = dir.write("vista.json", R"({"lastZoom": {"extra": 1, "percent": 125, "mode": "percent"}})");
  // Extra keys inside lastZoom are ignored, and percent is read as a whole number.
  EXPECT_EQ(read_view_prefs(f).last_zoom, (Zoom{Zoom::Mode::Percent, 125}));

  ASSERT_TRUE(write_view_prefs(f, ViewPrefs{OpenZoom::FitWidth, Zoom{Zoom::Mode::FitWidth, 0}}).has_value());
  // Fit modes are written without a percent key.
  EXPECT_EQ(TempDir::read(f), "{\n  \"openZoom\": \"fitWidth\",\n  \"lastZoom\": {\n    \"mode\": \"fitWidth\"\n  }\n}");
  ASSERT_TRUE(write_view_prefs(f, ViewPrefs{OpenZoom::Last, Zoom{Zoom::Mode::Percent, 125}}).has_value());
  EXPECT_EQ(read_view_prefs(f), (ViewPrefs{OpenZoom::Last, Zoom{Zoom::Mode::Percent, 125}}));
}

TEST(Settings, PanelPrefs) {
  TempDir dir;
  const auto f = dir.write("pannelli.json", R"({"left": null, "right": true})");
  // An explicit null reads as no stored value for that side and is written back as null.
  EXPECT_EQ(read_panel_prefs(f), (PanelPrefs{std::nullopt, true}));
  ASSERT_TRUE(write_panel_prefs(f, PanelPrefs{std::nullopt, false}).has_value());
  EXPECT_EQ(TempDir::read(f), "{\n  \"left\": null,\n  \"right\": false\n}");
}

TEST(Settings, EditorLanguage) {
  struct Case {
    std::string content;
    std::optional<std::string> choice;
  };
  // Surrounding spaces and line ends are trimmed. Upper case and full language names give no
  // choice.
  const Case cases[] = {{"  en\n", "en"},        {"auto", "auto"},        {"EN", std::nullopt},
                        {"english", std::nullopt}, {"\xEF\xBB\xBFit", std::nullopt},
                        {"\xFF", std::nullopt},   {"\xE3\x80\x80" "fr\r\n", "fr"}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("lingua-editor.txt", c.content);
    EXPECT_EQ(read_editor_language(dir.path()), c.choice) << c.content;
  }
  TempDir dir;
  // An empty folder and no folder at all both give no choice.
  EXPECT_EQ(read_editor_language(dir.path()), std::nullopt);
  EXPECT_EQ(read_editor_language(std::nullopt), std::nullopt);
  ASSERT_TRUE(write_editor_language(*editor_language_path(dir.path()), "de").has_value());
  // The code is written bare, without a trailing newline.
  EXPECT_EQ(TempDir::read(dir / "lingua-editor.txt"), "de");
}

TEST(Settings, WriteFailuresCarryTheirPrefix) {
  TempDir dir;
  dir.write("file", "x");
  // A folder cannot be created below a file: the system's text, no prefix.
  auto r = write_shell_prefs(dir / "file/sub/impostazioni.json", true, true);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("(os error 20)"), std::string::npos) << r.error();
  EXPECT_FALSE(r.error().starts_with("scrittura"));
  // The target is a folder: the writer's prefix.
  std::filesystem::create_directories(dir / "vista.json");
  auto v = write_view_prefs(dir / "vista.json", ViewPrefs{});
  ASSERT_FALSE(v.has_value());
  EXPECT_TRUE(v.error().starts_with("scrittura vista: ")) << v.error();
}

TEST(Settings, RemoveIgnoresMissingFiles) {
  TempDir dir;
  const auto f = dir.write("pannelli.json", "{}");
  EXPECT_TRUE(remove_settings_file(f).has_value());
  EXPECT_FALSE(std::filesystem::exists(f));
  // Removing a file that is already gone still counts as success.
  EXPECT_TRUE(remove_settings_file(f).has_value());
}

}  // namespace
}  // namespace ornel
