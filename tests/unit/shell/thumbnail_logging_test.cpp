/*
 * Tests for the thumbnail-logging switch kept in a file-backed key store. Turning it on reports a
 * log path under the temporary folder. Turning it off also deletes the log and its .1 file.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/thumbnail_logging.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

namespace fs = std::filesystem;

TEST(ThumbnailLogging, ToggleWritesTheStoreAndOffDeletesTheLogs) {
  testing::TempDir dir;
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  platform::FileKeyStore store(dir / "cfg" / "registro.json");
  EXPECT_FALSE(read_thumbnail_logging(store).on);

  auto on = write_thumbnail_logging(store, true);
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->on);
  EXPECT_EQ(on->log_path, dir / "ornel-thumb.log");

  dir.write("ornel-thumb.log", "x");
  dir.write("ornel-thumb.log.1", "y");
  auto off = write_thumbnail_logging(store, false);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->on);
  EXPECT_FALSE(fs::exists(dir / "ornel-thumb.log"));
  EXPECT_FALSE(fs::exists(dir / "ornel-thumb.log.1"));
  EXPECT_TRUE(write_thumbnail_logging(store, false));  // no log files: still fine
  ::unsetenv("TMPDIR");
}

TEST(ThumbnailLogging, StoredValuesReadAsOnOnlyWhenNonZeroNumbers) {
  testing::TempDir dir;
  struct Case {
    std::string_view text;
    bool on;
  };
  // Only a dword with a non-zero value reads as on. A string "1" or a file that is not JSON reads
  // as off.
  const Case cases[] = {
      {R"({"Software\\Ornel\\PDF":{"ThumbnailLogging":{"type":"dword","value":5}}})", true},
      {R"({"Software\\Ornel\\PDF":{"ThumbnailLogging":{"type":"dword","value":0}}})", false},
      {R"({"Software\\Ornel\\PDF":{"ThumbnailLogging":{"type":"string","value":"1"}}})", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    const fs::path file = dir.write("registro.json", c.text);
    EXPECT_EQ(read_thumbnail_logging(platform::FileKeyStore(file)).on, c.on) << c.text;
  }
}

TEST(ThumbnailLogging, AStoreThatCannotBeWrittenIsAnError) {
  testing::TempDir dir;
  dir.write("file", "x");
  // The store's folder would have to be created below a regular file, so writing fails with the
  // prefixed error.
  platform::FileKeyStore store(dir / "file" / "registro.json");
  auto r = write_thumbnail_logging(store, true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("registro ThumbnailLogging: ")) << r.error();
}

}  // namespace
}  // namespace ornel
