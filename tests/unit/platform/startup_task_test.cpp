/*
 * Tests writing the autostart desktop entry. exec_argument quotes and escapes one argument, or
 * refuses it. startup_task_entry_text assembles the entry text. set_startup_entry writes the entry
 * file or deletes it. An entry the user switched off is detected and left unchanged.
 */
#include "platform/startup_task.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel::platform {
namespace {

using testing::TempDir;

TEST(StartupTask, EveryArgumentIsQuotedAndEscaped) {
  struct Case {
    std::string_view argument;
    std::optional<std::string> written;
  };
  // Worked case: /a"b gets a backslash before the quote, giving /a\"b. The entry-level escape then
  // doubles that backslash, giving /a\\"b, and the whole is wrapped in quotes. "%" is doubled,
  // while ";", spaces and "~" pass unchanged inside the quotes. A newline makes the result
  // nullopt, so an argument can never add a line such as Exec.
  const Case cases[] = {
      {"/usr/bin/ornel-desktop", R"("/usr/bin/ornel-desktop")"},
      {"/opt/my app/x", R"("/opt/my app/x")"},
      // Quoting escapes " ` $ \ with a backslash; the entry's own escape doubles each backslash.
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a`b$c", R"("/a\\`b\\$c")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%", R"("/100%%")"},
      {"/a;rm -rf ~", R"("/a;rm -rf ~")"},
      {"/a\nExec=x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(exec_argument(c.argument), c.written) << c.argument;
  const std::vector<std::string> args{"--startup-task"};
  // A carriage return in the program path also leaves no entry text.
  EXPECT_FALSE(startup_task_entry_text("/bad\rpath", args).has_value());
}

TEST(StartupTask, EnablingWritesTheEntryAndDisablingRemovesIt) {
  TempDir dir;
  const fs::path folder = dir / "autostart";
  const std::vector<std::string> args{"--startup-task"};
  // The autostart folder does not exist beforehand, so enabling has to create it. The Exec line
  // puts each quoted argument after the program, separated by one space.
  ASSERT_TRUE(set_startup_entry(folder, true, "/opt/ornel/ornel-desktop", args));
  const fs::path entry = folder / "OrnelPdfBackground.desktop";
  const std::string text = TempDir::read(entry);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/ornel/ornel-desktop\" \"--startup-task\"\n"),
            std::string::npos)
      << text;
  ASSERT_TRUE(set_startup_entry(folder, false, "/opt/ornel/ornel-desktop", args));
  EXPECT_FALSE(fs::exists(entry));
  // Disabling when the file is already gone still counts as success.
  EXPECT_TRUE(set_startup_entry(folder, false, "/opt/ornel/ornel-desktop", args));  // already gone
}

TEST(StartupTask, AnEntryTheUserSwitchedOffStaysOff) {
  TempDir dir;
  const std::vector<std::string> args{"--startup-task"};
  // Either Hidden=true or X-GNOME-Autostart-enabled=false counts as switched off. Enabling then
  // succeeds but leaves the file byte for byte as the user wrote it.
  for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    const std::string text = std::string("[Desktop Entry]\nExec=old\n") + off + "\n";
    const fs::path entry = dir.write("autostart/OrnelPdfBackground.desktop", text);
    EXPECT_TRUE(startup_task_disabled_by_user(entry));
    ASSERT_TRUE(set_startup_entry(dir / "autostart", true, "/p", args));
    EXPECT_EQ(TempDir::read(entry), text);
  }
}

}  // namespace
}  // namespace ornel::platform
