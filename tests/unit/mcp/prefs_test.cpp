// The MCP settings file and folder picking.
#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>

#include "mcp/prefs.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;

// A value of the wrong type, a repeated "enabled", trailing text, bytes before the object, or an
// array with a third element each discard the whole file and give the defaults. Unknown keys, even
// when repeated, are ignored. The two-element array form [enabled, folders] is read like the
// object form. A bare string or empty text also gives the defaults.
TEST(McpPrefs, ReadingNeverFailsAndOneBadValueDiscardsTheFile) {
  struct Case {
    const char* text;
    bool enabled;
    std::vector<fs::path> folders;
  };
  const Case cases[] = {
      {R"({"enabled": true})", true, {}},
      {R"({"folders": ["/a"]})", false, {"/a"}},
      {R"({"enabled": true, "folders": [], "extra": 3})", true, {}},
      {R"({"enabled": "yes", "folders": ["/a"]})", false, {}},
      {R"({"enabled": true, "folders": ["/a", 2]})", false, {}},
      {R"({"enabled": null})", false, {}},
      {R"({"enabled": true, "enabled": true})", false, {}},
      {R"({"other": {"x": 1}, "other": 2, "enabled": true})", true, {}},
      {"\xEF\xBB\xBF{\"enabled\": true}", false, {}},
      {R"({"enabled": true} x)", false, {}},
      {R"([true, ["/b"]])", true, {"/b"}},
      {R"([true])", true, {}},
      {R"([true, [], 1])", false, {}},
      {"\"text\"", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    const McpPrefs prefs = parse_mcp_prefs(c.text);
    EXPECT_EQ(prefs.enabled, c.enabled) << c.text;
    EXPECT_EQ(prefs.folders, c.folders) << c.text;
  }
  // Having no data folder, and having a folder without a settings file, both give the defaults
  // rather than an error.
  EXPECT_EQ(load_mcp_prefs(std::nullopt), McpPrefs{});
  TempDir dir;
  EXPECT_EQ(load_mcp_prefs(dir.path()), McpPrefs{});
}

// The saved text has a fixed two-space layout with backslashes escaped. Saving the defaults writes
// an explicit false and an empty list instead of omitting them.
TEST(McpPrefs, SavingWritesTheFixedFormatPrivately) {
  TempDir dir;
  const McpPrefs prefs{true, {"/home/u/Documenti", "/tmp/a\\b"}};
  ASSERT_TRUE(save_mcp_prefs(dir.path(), prefs));
  const fs::path file = dir.path() / "mcp" / "settings.json";
  EXPECT_EQ(TempDir::read(file),
            "{\n  \"enabled\": true,\n  \"folders\": [\n    \"/home/u/Documenti\",\n    "
            "\"/tmp/a\\\\b\"\n  ]\n}");
  EXPECT_EQ(load_mcp_prefs(dir.path()), prefs);
  ASSERT_TRUE(save_mcp_prefs(dir.path(), McpPrefs{}));
  EXPECT_EQ(TempDir::read(file), "{\n  \"enabled\": false,\n  \"folders\": []\n}");

  // The folder must be owner-only (0700) and the file owner read/write only (0600).
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / "mcp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  // Written by replacement: no temporary sibling stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "mcp"), fs::directory_iterator()), 1);
}

// Failures come back as texts rather than exceptions. A folder path that is not valid UTF-8 is
// refused before anything is written, and a data "folder" that is really a regular file makes
// saving fail.
TEST(McpPrefs, SavingFailuresAreTexts) {
  EXPECT_EQ(save_mcp_prefs(std::nullopt, McpPrefs{}).error(), "cartella dati non disponibile");
  TempDir dir;
  auto bad = save_mcp_prefs(dir.path(), McpPrefs{true, {fs::path("/tmp/\xff")}});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("UTF-8"), std::string::npos) << bad.error();
  EXPECT_FALSE(fs::exists(dir.path() / "mcp" / "settings.json"));
  dir.write("blocker", "x");
  EXPECT_FALSE(save_mcp_prefs(dir.path() / "blocker", McpPrefs{}));
}

// Answers every dialog with the next scripted answer (none: closed), on another thread.
class ScriptedPicker final : public FolderPicker {
 public:
  // Every dialog gets the same copied answer. `done` runs on a detached thread, so the answer
  // reaches the coroutine from outside the runtime.
  explicit ScriptedPicker(std::optional<FolderAnswer> answer) : m_answer(std::move(answer)) {}
  void pick_folder(FolderDialogRequest request, FolderPickDone done) override {
    requests.push_back(std::move(request));
    std::thread([done = std::move(done), answer = m_answer] { done(answer); }).detach();
  }
  std::vector<FolderDialogRequest> requests;

 private:
  std::optional<FolderAnswer> m_answer;
};

// This turns the coroutine into a blocking call. The promise lives in this frame, and `get()`
// returns only after the task has called `set_value`, so the reference outlives its use.
std::expected<bool, std::string> pick(Runtime& rt, const AppDataDir& data, FolderPicker& picker) {
  std::promise<std::expected<bool, std::string>> done;
  rt.spawn([](AppDataDir d, FolderPicker& p,
              std::promise<std::expected<bool, std::string>>& out) -> Task<void> {
    out.set_value(co_await pick_mcp_folder(d, p, "preferences"));
  }(data, picker, done));
  return done.get_future().get();
}

// Closing yields false and creates no mcp folder. Choosing the same folder again with a trailing
// slash adds nothing. A file URL is percent-decoded to a local path, and a file URL that names a
// host is refused.
TEST(McpFolderPick, ChoosingAddsOnceAndClosingChangesNothing) {
  Runtime rt(1, 1);
  TempDir dir;
  const fs::path chosen = dir.path() / "Lavoro";

  ScriptedPicker closed(std::nullopt);
  EXPECT_EQ(pick(rt, dir.path(), closed), false);
  EXPECT_FALSE(fs::exists(dir.path() / "mcp"));
  ASSERT_EQ(closed.requests.size(), 1U);
  EXPECT_EQ(closed.requests[0].parent_window, "preferences");
  EXPECT_EQ(closed.requests[0].title, localized(kMcpFolderDialogTitle));

  ScriptedPicker path{FolderAnswer(chosen)};
  EXPECT_EQ(pick(rt, dir.path(), path), true);
  ScriptedPicker again(FolderAnswer(fs::path(chosen.string() + "/")));
  EXPECT_EQ(pick(rt, dir.path(), again), true);
  EXPECT_EQ(load_mcp_prefs(dir.path()).folders, std::vector<fs::path>{chosen});

  ScriptedPicker url(FolderAnswer(FolderUrl{"file:///srv/dati%20condivisi"}));
  EXPECT_EQ(pick(rt, dir.path(), url), true);
  EXPECT_EQ(load_mcp_prefs(dir.path()).folders,
            (std::vector<fs::path>{chosen, "/srv/dati condivisi"}));

  ScriptedPicker remote(FolderAnswer(FolderUrl{"file://server/share"}));
  EXPECT_FALSE(pick(rt, dir.path(), remote));
}

// An invalid file is not merged. Its "enabled" and its old folders are dropped, leaving {false,
// ["/nuova"]}.
TEST(McpFolderPick, AnInvalidFileIsReplacedByTheNewFolderAlone) {
  Runtime rt(1, 1);
  TempDir dir;
  dir.write("mcp/settings.json", R"({"enabled": "on", "folders": ["/old"]})");
  ScriptedPicker picker(FolderAnswer(fs::path("/nuova")));
  EXPECT_EQ(pick(rt, dir.path(), picker), true);
  EXPECT_EQ(load_mcp_prefs(dir.path()), (McpPrefs{false, {"/nuova"}}));
}

// Destroying the completion end without sending makes the receiver get no answer, which the task
// maps to false.
TEST(McpFolderPick, ADroppedDialogCountsAsClosed) {
  Runtime rt(1, 1);
  auto slot = folder_pick_slot(rt.executor());
  { auto gone = std::move(slot.complete); }
  std::promise<bool> chosen;
  rt.spawn(
      [](OneShot<std::optional<FolderAnswer>>::Receiver rx, std::promise<bool>& out) -> Task<void> {
        auto answer = co_await rx.receive();
        out.set_value(answer && *answer);
      }(std::move(slot.answer), chosen));
  EXPECT_FALSE(chosen.get_future().get());
}

}  // namespace
}  // namespace ornel::mcp
