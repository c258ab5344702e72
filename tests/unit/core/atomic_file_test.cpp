/*
 * Checks the atomic writers and the capped reader against real files in a temporary folder. The
 * writers stage data in a sibling file whose name contains ".ornel-tmp" and then rename it over
 * the target. The tests therefore check the target's content, permissions and type, and that no
 * staged file is left behind after success or failure. replace_files applies a set of writes as
 * one: when any entry fails, renames already made are undone and the result reports the failing
 * index with its error code.
 */
#include "core/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ornel {
namespace {

namespace fs = std::filesystem;

// Lists only the given folder, not its subfolders, so callers pass the folder that holds the
// targets.
std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.find(".ornel-tmp") != std::string::npos) names.push_back(n);
  }
  return names;
}

TEST(AtomicFile, ReplacesAndKeepsPermissions) {
  testing::TempDir dir;
  const auto target = dir.write("a.json", "old");
  // The owner-only mode set on the old file must carry over to the replacement, as checked under
  // perms::all.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_atomic(target, std::string_view("new")).has_value());
  EXPECT_EQ(testing::TempDir::read(target), "new");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(AtomicFile, PlantedLinkIsReplacedNotFollowed) {
  testing::TempDir dir;
  const auto victim = dir.write("victim.txt", "keep");
  // The name is a symbolic link to another file. The write must put a regular file in its place
  // and leave the linked file's content alone.
  fs::create_symlink(victim, dir / "out.pdf");
  ASSERT_TRUE(write_atomic(dir / "out.pdf", std::string_view("pdf")).has_value());
  EXPECT_EQ(testing::TempDir::read(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "out.pdf"));
  EXPECT_EQ(testing::TempDir::read(dir / "out.pdf"), "pdf");
}

TEST(AtomicFile, FailureLeavesTargetUntouched) {
  testing::TempDir dir;
  const auto target = dir.write("ro/a.txt", "before");
  // A read and execute only folder refuses new entries, so staging the write next to the target
  // fails.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // As root, folder permissions don't stop the write, so a folder standing at the target name
  // makes it fail instead. The error text starts with the quoted path.
  if (::geteuid() == 0) {
    // root ignores folder permissions; a folder in place of the target fails instead.
    fs::permissions(dir / "ro", fs::perms::owner_all);
    fs::create_directory(dir / "ro/dir");
    auto r = write_atomic(dir / "ro/dir", std::string_view("x"));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("Cannot write \"" + (dir / "ro/dir").string() + "\": "));
  } else {
    auto r = write_atomic(target, std::string_view("after"));
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("(os error 13)"), std::string::npos) << r.error();
  }
  // On either path, the target keeps its old content and the folder holds no staged file.
  EXPECT_EQ(testing::TempDir::read(target), "before");
  EXPECT_TRUE(leftovers(dir / "ro").empty());
  // A missing parent folder fails with the system's message and its error number.
  auto missing = write_atomic(dir / "nope/a.txt", std::string_view("x"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("No such file or directory (os error 2)"), std::string::npos);
}

TEST(AtomicFile, RefuseModeNeverReplaces) {
  testing::TempDir dir;
  const auto existing = dir.write("out.pdf", "mine");
  // Refuse fails with file_exists on a name that exists and keeps that file's content. A new name
  // is created normally.
  auto r = replace_file(existing, std::string_view("theirs"), {.overwrite = Overwrite::Refuse});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), std::errc::file_exists);
  EXPECT_EQ(testing::TempDir::read(existing), "mine");
  ASSERT_TRUE(
      replace_file(dir / "new.pdf", std::string_view("x"), {.overwrite = Overwrite::Refuse}));
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

// Views the text's bytes without copying, so it depends on the caller's storage. The callers pass
// string literals, which outlive the FileWrite sets.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(AtomicFile, FileSetIsWrittenWhole) {
  testing::TempDir dir;
  const auto old = dir.write("b.pdf", "old b");
  // The set mixes a new name with Refuse and an existing file with Replace, and both must land.
  const std::vector<FileWrite> set = {
      {dir / "a.pdf", bytes("new a"), {.overwrite = Overwrite::Refuse}},
      {old, bytes("new b"), {.overwrite = Overwrite::Replace}},
  };
  ASSERT_TRUE(replace_files(set).has_value());
  EXPECT_EQ(testing::TempDir::read(dir / "a.pdf"), "new a");
  EXPECT_EQ(testing::TempDir::read(old), "new b");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(AtomicFile, FileSetFailureLeavesNothingBehind) {
  testing::TempDir dir;
  const auto kept = dir.write("kept.pdf", "old");
  const auto refused = dir.write("taken.pdf", "theirs");
  // The cases share one folder, so each case starts from what the previous one left. The checks
  // after each case also prove that the earlier failures left nothing behind.
  struct Case {
    const char* name;
    std::vector<FileWrite> set;
    std::size_t failing;
    std::errc error;
  } cases[] = {
      // Refused while staging: nothing was renamed yet.
      {"staging",
       {{dir / "n1.pdf", bytes("1"), {.overwrite = Overwrite::Refuse}},
        {refused, bytes("2"), {.overwrite = Overwrite::Refuse}}},
       1,
       std::errc::file_exists},
      {"missing folder",
       {{dir / "n1.pdf", bytes("1"), {}}, {dir / "none" / "x.pdf", bytes("2"), {}}},
       1,
       std::errc::no_such_file_or_directory},
      // The same new name twice: the second rename fails after the first one and after a
      // replacement, which are both undone.
      {"commit",
       {{kept, bytes("replaced"), {.overwrite = Overwrite::Replace}},
        {dir / "n1.pdf", bytes("1"), {.overwrite = Overwrite::Refuse}},
        {dir / "n1.pdf", bytes("1 again"), {.overwrite = Overwrite::Refuse}}},
       2,
       std::errc::file_exists},
  };
  for (const Case& c : cases) {
    auto r = replace_files(c.set);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().index, c.failing) << c.name;
    EXPECT_EQ(r.error().error, c.error) << c.name;
    EXPECT_FALSE(fs::exists(dir / "n1.pdf")) << c.name;
    EXPECT_EQ(testing::TempDir::read(kept), "old") << c.name;
    EXPECT_EQ(testing::TempDir::read(refused), "theirs") << c.name;
    EXPECT_TRUE(leftovers(dir.path()).empty()) << c.name;
  }
}

// The cap is inclusive: 5 bytes under a cap of 5 are read, and a cap of 4 gives nullopt. A missing
// path or a folder also gives nullopt.
TEST(AtomicFile, ReadCapped) {
  testing::TempDir dir;
  const auto f = dir.write("f", "12345");
  EXPECT_EQ(read_file_capped(f, 5), "12345");
  EXPECT_EQ(read_file_capped(f, 4), std::nullopt);
  EXPECT_EQ(read_file_capped(dir / "missing", 5), std::nullopt);
  EXPECT_EQ(read_file_capped(dir.path(), 5), std::nullopt);
}

}  // namespace
}  // namespace ornel
