/*
 * Tests for the recent-documents list. push_recent reorders and caps the list in memory.
 * serialize_recents and load_recents turn it into a fixed JSON text and back, and remember_recent
 * ties both to a data folder and a menu-rebuild callback. Loading is strict about shape but drops
 * local entries whose file no longer exists.
 */
#include "shell/recents.h"

#include <gtest/gtest.h>

#include "shell/states.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using testing::TempDir;

// Local entries use the path as both id and name.
RecentDocument local(std::string id) { return RecentDocument{RecentKind::Local, id, id}; }

TEST(Recents, PushMovesToFrontAndCaps) {
  std::vector<RecentDocument> list;
  // Each push goes to the front, so after the loop the order runs from /f9 down to /f0.
  for (int i = 0; i < 10; ++i) push_recent(list, local("/f" + std::to_string(i)));
  ASSERT_EQ(list.size(), 10u);
  // Pushing an existing kind and id moves that entry to the front and takes the new name, so /f7
  // jumps ahead of /f9 and the size stays 10.
  push_recent(list, RecentDocument{RecentKind::Local, "/f7", "new name"});
  EXPECT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0].name, "new name");
  EXPECT_EQ(list[1].id, "/f9");
  EXPECT_EQ(list[2].id, "/f8");
  EXPECT_EQ(list[3].id, "/f6");
  // An eleventh distinct entry drops the oldest one, /f0, which leaves /f1 at the back.
  push_recent(list, local("/new"));
  EXPECT_EQ(list.size(), 10u);
  EXPECT_EQ(list.back().id, "/f1");

  // Same id, other kind or other letter case: other documents.
  push_recent(list, RecentDocument{RecentKind::Ornel, "/new", "web"});
  push_recent(list, local("/NEW"));
  EXPECT_EQ(list[0].id, "/NEW");
  EXPECT_EQ(list[1].kind, RecentKind::Ornel);
  EXPECT_EQ(list[2].id, "/new");
}

TEST(Recents, FileBytes) {
  // An empty list still writes a bracket pair. Entries use two-space indents, the key order kind,
  // id, name, and escaped quotes.
  EXPECT_EQ(serialize_recents({}), "[]");
  EXPECT_EQ(serialize_recents({RecentDocument{RecentKind::Ornel, "d1", "A \"b\""}}),
            "[\n  {\n    \"kind\": \"ornel\",\n    \"id\": \"d1\",\n    \"name\": \"A \\\"b\\\"\"\n  }\n]");
}

TEST(Recents, LoadKeepsTenAndDropsGoneFiles) {
  TempDir dir;
  const auto kept = dir.write("kept.pdf", "%PDF-");
  std::string text = "[";
  text += R"({"name": "kept.pdf", "extra": 1, "id": ")" + kept.string() + R"(", "kind": "local"},)";
  text += R"(["local", "/gone/away.pdf", "away.pdf"],)";
  for (int i = 0; i < 10; ++i) text += R"({"kind": "ornel", "id": "doc)" + std::to_string(i) + R"(", "name": "n"},)";
  text.back() = ']';
  const auto f = dir.write("recenti.json", text);
  const auto list = load_recents(f);
  // Twelve entries are read: kept, the three-element array form for a missing file, and doc0 to
  // doc9. The cap keeps the first ten, kept through doc7, and only then is the missing file
  // dropped, so nine remain with doc7 last.
  ASSERT_EQ(list.size(), 9u);  // the first ten, less the gone file
  EXPECT_EQ(list[0].id, kept.string());
  EXPECT_EQ(list[1].id, "doc0");
  EXPECT_EQ(list.back().id, "doc7");
}

TEST(Recents, InvalidFilesLoadEmpty) {
  // A single bad entry empties the whole list. Bad entries here are an unknown kind, a missing
  // name, a duplicate key and a two-element array. A non-list top level, a bare number or non-JSON
  // text also gives an empty list.
  for (const char* text : {R"([{"kind": "remote", "id": "x", "name": "x"}])",
                           R"([{"kind": "ornel", "id": "x"}])",
                           R"([{"kind": "ornel", "id": "x", "id": "y", "name": "n"}])",
                           R"([["ornel", "x"]])", R"({"kind": "ornel"})", "[1]", "garbage"}) {
    TempDir dir;
    EXPECT_TRUE(load_recents(dir.write("recenti.json", text)).empty()) << text;
  }
}

TEST(Recents, RememberWritesAndRebuilds) {
  TempDir dir;
  Recents recents;
  int rebuilt = 0;
  remember_recent(&recents, dir.path(), local("/a.pdf"), [&] { ++rebuilt; });
  EXPECT_EQ(rebuilt, 1);
  // The written file still holds /a.pdf; only the read side filters it out.
  EXPECT_EQ(load_recents(dir / "recenti.json").size(), 0u);  // the file is gone, so pruned on load
  EXPECT_NE(TempDir::read(dir / "recenti.json").find("\"/a.pdf\""), std::string::npos);

  // The folder cannot be made: logged, the list and the menus still change.
  dir.write("blocker", "x");
  ::testing::internal::CaptureStderr();
  // blocker is a regular file, so the folder cannot be created below it.
  remember_recent(&recents, dir / "blocker", local("/b.pdf"), [&] { ++rebuilt; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ornel-desktop] voce di menu recenti: cartella recenti: "), std::string::npos) << err;
  EXPECT_EQ(rebuilt, 2);
  EXPECT_EQ((*recents.list.lock_anyway())[0].id, "/b.pdf");

  // With no Recents state nothing is stored and the callback does not run.
  remember_recent(nullptr, dir.path(), local("/c.pdf"), [&] { ++rebuilt; });
  EXPECT_EQ(rebuilt, 2);
}

}  // namespace
}  // namespace ornel
