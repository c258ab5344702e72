/*
 * Tests the received-files preferences: reading with all-or-nothing fallback to defaults in both
 * an object and an array form, pretty writing in field order, write errors, the default-folder
 * rule, and path comparison. It also tests the recent-writes record of downloads, which drops old
 * entries and renews repeated paths.
 */
#include "shell/received_prefs.h"

#include <gtest/gtest.h>

#include "shell/recent_writes.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

// Builds the expected value for a case in field order: notify, background, folders.
ReceivedPrefs prefs(bool notify, bool background, std::optional<std::vector<fs::path>> folders) {
  return ReceivedPrefs{notify, background, std::move(folders)};
}

TEST(ReceivedPrefsFile, ReadingFallsBackToTheDefaultsAsAWhole) {
  const ReceivedPrefs defaults;
  struct Case {
    const char* text;
    ReceivedPrefs expected;
  };
  // An object may omit keys or carry unknown ones. Null folders means unset, while an empty array
  // stays an empty list. Any bad value, duplicate key, truncated text, trailing text, leading
  // byte-order mark or non-object discards every value. The array form fills fields in order, and
  // an empty array, a null entry or an extra entry also gives the defaults.
  const Case cases[] = {
      {R"({"notify": false, "background": true, "folders": ["/a", "/b"]})",
       prefs(false, true, {{"/a", "/b"}})},
      {R"({"background": false})", prefs(true, false, std::nullopt)},
      {R"({"folders": null, "other": 3})", defaults},
      {R"({"folders": []})", prefs(true, true, std::vector<fs::path>{})},
      // Invalid files: every value takes its default.
      {R"({"notify": null, "background": false})", defaults},
      {R"({"notify": false, "notify": false})", defaults},
      {R"({"background": false, "folders": ["/a", 3]})", defaults},
      {R"({"background": false, "folders": "/a"})", defaults},
      {R"({"background": false)", defaults},
      {R"({"background": false} x)", defaults},
      {"\xEF\xBB\xBF{\"background\": false}", defaults},
      {"\"text\"", defaults},
      // The array form, in field order, missing trailing values defaulted.
      {R"([false, false, ["/c"]])", prefs(false, false, {{"/c"}})},
      {R"([false])", prefs(false, true, std::nullopt)},
      {R"([])", defaults},
      {R"([false, null])", defaults},
      {R"([false, true, null, 1])", defaults},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // Each case rewrites the same file before reading it.
    const fs::path file = dir.write("ricevuti.json", c.text);
    EXPECT_EQ(read_received_prefs(file), c.expected) << c.text;
  }
  // A missing file gives the defaults, and so does having no data folder.
  EXPECT_EQ(read_received_prefs(dir / "missing.json"), defaults);
  EXPECT_EQ(load_received_prefs(std::nullopt), defaults);
}

TEST(ReceivedPrefsFile, WrittenPrettyInFieldOrderAndReadBack) {
  TempDir dir;
  const fs::path file = dir / "sub" / "ricevuti.json";
  // The missing parent folder sub is created on write.
  ASSERT_TRUE(write_received_prefs(file, prefs(false, true, {{"/x/y", "/z"}})));
  // Fields are written in order with two-space indents, and each folder sits on its own line.
  EXPECT_EQ(TempDir::read(file),
            "{\n  \"notify\": false,\n  \"background\": true,\n  \"folders\": [\n    \"/x/y\",\n   "
            " \"/z\"\n  ]\n}");
  EXPECT_EQ(read_received_prefs(file), prefs(false, true, {{"/x/y", "/z"}}));
  ASSERT_TRUE(write_received_prefs(file, ReceivedPrefs{}));
  EXPECT_EQ(TempDir::read(file),
            "{\n  \"notify\": true,\n  \"background\": true,\n  \"folders\": null\n}");
  // Only the final file is left in the folder, with no temporary copy beside it.
  for (const auto& entry : fs::directory_iterator(dir / "sub")) {
    EXPECT_EQ(entry.path().filename(), "ricevuti.json");
  }
}

TEST(ReceivedPrefsFile, WriteErrors) {
  TempDir dir;
  // A folder path that is not valid UTF-8 is refused before anything reaches disk.
  EXPECT_EQ(
      write_received_prefs(dir / "f.json", prefs(true, true, {{fs::path("/bad\xff")}})).error(),
      "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(dir / "f.json"));
  // The file's place is taken by a folder.
  fs::create_directories(dir / "ricevuti.json" / "x");
  // A folder in the file's place makes the write fail, with the "scrittura ricevuti: " prefix on
  // the error.
  const auto failed = write_received_prefs(dir / "ricevuti.json", ReceivedPrefs{});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("scrittura ricevuti: ")) << failed.error();
  // Its folder cannot be made: the system's text alone.
  dir.write("plain", "x");
  // When the parent folder cannot be made because a plain file is in its way, the error is the
  // system's own text with no prefix.
  const auto no_folder = write_received_prefs(dir / "plain" / "ricevuti.json", ReceivedPrefs{});
  ASSERT_FALSE(no_folder);
  EXPECT_FALSE(no_folder.error().starts_with("scrittura")) << no_folder.error();
}

TEST(ReceivedPrefsFile, FoldersOrTheDefault) {
  const fs::path downloads = "/home/u/Downloads";
  // Unset folders fall back to the downloads folder when it is known, and to no folders otherwise.
  // An explicit empty list stays empty.
  EXPECT_EQ(received_folders_or_default(std::nullopt, downloads), std::vector<fs::path>{downloads});
  EXPECT_EQ(received_folders_or_default(std::nullopt, std::nullopt), std::vector<fs::path>{});
  EXPECT_EQ(received_folders_or_default(std::vector<fs::path>{}, downloads),
            std::vector<fs::path>{});
  EXPECT_EQ(received_folders_or_default(std::vector<fs::path>{"/a"}, downloads),
            std::vector<fs::path>{"/a"});
  // Trailing and repeated separators are ignored in the comparison, but case is not.
  EXPECT_FALSE(path_differs("/a/b/", "/a//b"));
  EXPECT_TRUE(path_differs("/a/b", "/a/B"));
}

TEST(RecentWrites, OldEntriesGoAndAPathIsRenewed) {
  ReceivedPdfs received;
  const auto t0 = std::chrono::steady_clock::now();
  // Each call drops entries 600 s or more older than its own time: at 700 s, b (written at 100 s)
  // is exactly 600 s old and goes. a was renewed at 599 s, so it stays.
  remember_download(received, "/d/a.pdf", t0);
  remember_download(received, "/d/b.pdf", t0 + 100s);
  remember_download(received, "/d//a.pdf", t0 + 599s);  // the same path, renewed
  remember_download(received, "/d/c.pdf", t0 + 700s);   // b is 600 s old: dropped
  {
    auto guard = received.recent_writes.lock();
    ASSERT_TRUE(guard);
    ASSERT_EQ((*guard)->size(), 2u);
    // The renewal keeps a single entry under the latest spelling, "/d//a.pdf".
    EXPECT_EQ((*guard)->count("/d//a.pdf"), 1u);
    EXPECT_EQ((*guard)->count("/d/c.pdf"), 1u);
  }
  // Lookups ignore spelling differences, so "/d/a.pdf" finds the renewed entry.
  EXPECT_TRUE(is_recent_write(received, "/d/a.pdf"));
  EXPECT_FALSE(is_recent_write(received, "/d/b.pdf"));

  // Through the states: no state, nothing happens.
  StateRegistry none;
  // Through a registry without ReceivedPdfs the call does nothing. With one managed, the path is
  // recorded in that state.
  remember_download(none, "/d/x.pdf");
  StateRegistry states;
  states.manage(std::make_shared<ReceivedPdfs>());
  remember_download(states, "/d/x.pdf");
  EXPECT_TRUE(is_recent_write(*states.find<ReceivedPdfs>(), "/d/x.pdf"));
}

}  // namespace
}  // namespace ornel
