// The diagnostic log: its switch (read from the program's key store, cached for 5 s), the
// line format, rotation at 512 KiB and the refusal to write through a planted link.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "lib/logging_switch.h"
#include "lib/thumb_log.h"
#include "platform/folders.h"
#include "platform/key_store.h"
#include "shellext_test_support.h"

namespace ornel::shellext {
namespace {

namespace fs = std::filesystem;

// Every outside input of ThumbLog comes from these fields, so a test changes the clock, switch,
// folder or pid between writes; reads counts the switch lookups.
class FakeEnvironment final : public ThumbLogEnvironment {
 public:
  std::uint64_t ms = 0;
  // A fixed clock keeps the line prefix predictable: "[1700000000 pid=4242] ".
  std::int64_t seconds = 1700000000;
  bool on = true;
  int reads = 0;
  // Empty by default, which stands for no log folder.
  std::optional<fs::path> folder;
  std::uint64_t pid = 4242;

  std::uint64_t steady_ms() override { return ms; }
  std::int64_t unix_seconds() override { return seconds; }
  bool read_switch() override {
    ++reads;
    return on;
  }
  std::optional<fs::path> log_folder() override { return folder; }
  std::uint64_t process_id() override { return pid; }
};

class ThumbLogTest : public ::testing::Test {
 protected:
  // The log goes into the test's own temporary folder, not the process-wide one.
  ThumbLogTest() { env.folder = dir.path(); }
  std::string contents(const std::string& name = "ornel-thumb.log") {
    return ornel::testing::TempDir::read(dir / name);
  }
  ornel::testing::TempDir dir;
  FakeEnvironment env;
  // Declared after env, so env exists when the log is built from it.
  ThumbLog log{env};
};

TEST_F(ThumbLogTest, LineFormat) {
  log.write("GetThumbnail OK");
  EXPECT_EQ(contents(), "[1700000000 pid=4242] GetThumbnail OK\n");
  // The prefix values are read again for each line, and a non-ASCII path is written as it stands.
  env.seconds = 0;
  env.pid = 7;
  log.write("InitializeWithFile path=/tmp/à b.pdf");
  EXPECT_EQ(
      contents(),
      "[1700000000 pid=4242] GetThumbnail OK\n[0 pid=7] InitializeWithFile path=/tmp/à b.pdf\n");
}

// The cached answer lasts 5000 ms from the last read. The read at 0 covers up to 4999, so "b" is
// written though the switch is off. The read at 5000 finds it off and covers up to 9999, dropping
// "c" and "d", and the read at 10000 finds it on again.
TEST_F(ThumbLogTest, SwitchIsReadAtMostOncePerFiveSeconds) {
  log.write("a");
  EXPECT_EQ(env.reads, 1);
  env.on = false;  // turned off in the program
  env.ms = 4999;
  log.write("b");  // the cached decision still holds
  EXPECT_EQ(env.reads, 1);
  env.ms = 5000;
  log.write("c");
  EXPECT_EQ(env.reads, 2);
  env.ms = 9999;
  log.write("d");  // "off" is cached the same way
  EXPECT_EQ(env.reads, 2);
  env.on = true;
  env.ms = 10000;
  log.write("e");
  EXPECT_EQ(env.reads, 3);
  EXPECT_EQ(contents(),
            "[1700000000 pid=4242] a\n[1700000000 pid=4242] b\n[1700000000 pid=4242] e\n");
}

// Neither a disabled switch nor a missing folder creates a file; the second log has no folder, and
// dir stays empty.
TEST_F(ThumbLogTest, OffOrWithoutFolderWritesNothing) {
  env.on = false;
  log.write("x");
  EXPECT_FALSE(fs::exists(dir / "ornel-thumb.log"));
  FakeEnvironment no_folder;
  ThumbLog other(no_folder);
  other.write("x");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// At kLogRotateBytes - 1 the line is appended and grows the file by 27 bytes, the length of
// "[1700000000 pid=4242] next\n". At exactly kLogRotateBytes the full log replaces ".1", and the
// line starts a new log.
TEST_F(ThumbLogTest, RotationAtTheThreshold) {
  struct Case {
    std::uint64_t size;
    bool rotates;
  };
  for (const Case c : {Case{kLogRotateBytes - 1, false}, Case{kLogRotateBytes, true}}) {
    SCOPED_TRACE(c.size);
    // Both files are rewritten for each case, so the first case leaves nothing behind for the
    // second.
    dir.write("ornel-thumb.log", std::string(c.size, 'x'));
    dir.write("ornel-thumb.log.1", "older previous log");
    log.write("next");
    if (c.rotates) {
      EXPECT_EQ(fs::file_size(dir / "ornel-thumb.log.1"), kLogRotateBytes);
      EXPECT_EQ(contents(), "[1700000000 pid=4242] next\n");
    } else {
      EXPECT_EQ(contents("ornel-thumb.log.1"), "older previous log");
      EXPECT_EQ(fs::file_size(dir / "ornel-thumb.log"), c.size + 27);
    }
  }
}

// Rotation also happens past the threshold and when no ".1" exists yet.
TEST_F(ThumbLogTest, RotationWithoutPreviousLog) {
  dir.write("ornel-thumb.log", std::string(kLogRotateBytes + 10, 'x'));
  log.write("next");
  EXPECT_EQ(fs::file_size(dir / "ornel-thumb.log.1"), kLogRotateBytes + 10);
  EXPECT_EQ(contents(), "[1700000000 pid=4242] next\n");
}

// The temporary folder may be shared: a link planted at the log's name is not followed.
TEST_F(ThumbLogTest, PlantedLinkIsNotFollowed) {
  // The file behind the link keeps its text, so the write did not go through the link.
  const auto target = dir.write("victim.txt", "precious");
  fs::create_symlink(target, dir / "ornel-thumb.log");
  log.write("line");
  EXPECT_EQ(contents("victim.txt"), "precious");
}

TEST_F(ThumbLogTest, NewLogIsPrivate) {
  log.write("line");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "ornel-thumb.log").c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits; 0600 is read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// --- the switch in the key store ---

TEST(LoggingSwitch, StoreContents) {
  // The raw string holds a doubled backslash, the JSON escape of one, so the key reads as the same
  // Software\Ornel\PDF that set_dword writes.
  auto store = [](const std::string& entry) {
    return R"({"Software\\Ornel\\PDF": {"ThumbnailLogging": )" + entry + "}}";
  };
  struct Case {
    std::string text;
    bool on;
  };
  // Only an integer value from 1 to 4294967295 turns logging on, for dword and qword alike. Other
  // types, values that are out of range, negative or fractional, a missing value or key, and any
  // text a strict reader refuses all read as off.
  const std::vector<Case> cases = {
      {store(R"({"type": "dword", "value": 1})"), true},
      {store(R"({"type": "dword", "value": 4294967295})"), true},
      {store(R"({"type": "dword", "value": 0})"), false},
      {store(R"({"type": "string", "value": "1"})"), false},
      {store(R"({"type": "qword", "value": 5})"), true},
      {store(R"({"type": "qword", "value": 4294967296})"), false},
      {store(R"({"type": "dword", "value": 4294967296})"), false},
      {store(R"({"type": "dword", "value": -1})"), false},
      {store(R"({"type": "dword", "value": 1.0})"), false},
      {store(R"({"type": "dword"})"), false},
      {R"({"Software\\Ornel\\PDF": {}})", false},
      {R"({"Software\\Other": {"ThumbnailLogging": {"type": "dword", "value": 1}}})", false},
      // What the program's strict reader refuses reads as off here too.
      {"\xEF\xBB\xBF" + store(R"({"type": "dword", "value": 1})"), false},
      {store(R"({"type": "dword", "value": 1})") + " x", false},
      {store(R"({"type": "dword", "value": 1, "value": 0})"), false},
      {"", false},
      {"[]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thumbnail_logging_from_text(c.text), c.on) << c.text;
  }
}

// With XDG_CONFIG_HOME in the temporary folder, the switch is read from the very file the
// program's key store writes; a second value stored first shows the switch is found among others.
TEST(LoggingSwitch, AgreesWithTheProgramsKeyStore) {
  ornel::testing::TempDir dir;
  testing::EnvGuard xdg("XDG_CONFIG_HOME", dir.path().string());
  const auto path = key_store_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path,
            *platform::app_data_dir("it.ornel.pdf.desktop") / std::string(platform::kKeyStoreFile));
  EXPECT_FALSE(read_thumbnail_logging(*path)) << "no store yet";
  platform::FileKeyStore store(*path);
  ASSERT_TRUE(store.set_string(platform::kProgramKey, "Other", "kept"));
  ASSERT_TRUE(store.set_dword(platform::kProgramKey, "ThumbnailLogging", 1));
  EXPECT_TRUE(read_thumbnail_logging(*path));
  ASSERT_TRUE(store.set_dword(platform::kProgramKey, "ThumbnailLogging", 0));
  EXPECT_FALSE(read_thumbnail_logging(*path));
}

// Only an absolute TMPDIR is used, while an empty or relative one falls back to /tmp; the inner
// scope restores TMPDIR before the loop.
TEST(LoggingSwitch, LogPathFollowsTheTemporaryFolder) {
  {
    testing::EnvGuard tmp("TMPDIR", "/var/somewhere");
    EXPECT_EQ(thumbnail_log_path(), fs::path("/var/somewhere/ornel-thumb.log"));
    EXPECT_EQ(temp_folder(), platform::temp_dir());
  }
  for (const char* ignored : {"", "relative/tmp"}) {
    testing::EnvGuard tmp("TMPDIR", std::string(ignored));
    EXPECT_EQ(thumbnail_log_path(), fs::path("/tmp/ornel-thumb.log"));
    EXPECT_EQ(temp_folder(), platform::temp_dir());
  }
}

}  // namespace
}  // namespace ornel::shellext
