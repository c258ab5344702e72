// The program's editor windows under Xvfb, against the editor double: a PDF on the command
// line reaches the page byte for byte, second starts hand their files to the first instance,
// saves from the page go back to disk (and only where they may), and an editor that cannot
// be reached gives way to the unreachable page until its retry finds it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "desktop_e2e_support.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using namespace std::chrono_literals;
using testing::DesktopProgram;
using testing::EditorDouble;
using testing::TempDir;

namespace fs = std::filesystem;

// The double received this file: its name, type, size and hash.
std::function<bool(const Json&)> file_report(const std::string& name, const std::string& bytes) {
  const std::string hash = testing::sha256_hex(bytes);
  return [name, hash, size = bytes.size()](const Json& r) {
    return r.value("event", "") == "file" && r.value("name", "") == name &&
           r.value("sha256", "") == hash && r.value("size", std::uint64_t{0}) == size;
  };
}

class EditorWindowsE2e : public ::testing::Test {
 protected:
  ~EditorWindowsE2e() override {
    for (pid_t pid : m_started) DesktopProgram::stop(pid);
  }
  pid_t start(DesktopProgram& program, const std::vector<std::string>& args,
              const fs::path& cwd = {}) {
    const pid_t pid = program.start(args, cwd);
    m_started.push_back(pid);
    return pid;
  }

  TempDir m_dir;
  std::vector<pid_t> m_started;
};

TEST_F(EditorWindowsE2e, FirstStartDeliversTheFileThenLaterStartsHandTheirFilesOver) {
  EditorDouble editor;
  DesktopProgram program(m_dir / "home", editor.origin());
  fs::create_directories(m_dir / "docs");
  const std::string a = testing::pdf_like(300 * 1024, 1);
  const std::string b = testing::pdf_like(200 * 1024, 2);
  testing::write_file(m_dir / "docs" / "alpha.pdf", a);
  testing::write_file(m_dir / "docs" / "beta.pdf", b);

  start(program, {(m_dir / "docs" / "alpha.pdf").string()});
  const auto loaded = editor.wait_report(EditorDouble::event("loaded"), 60s);
  ASSERT_TRUE(loaded.has_value()) << "the editor page never loaded";
  EXPECT_EQ(loaded->value("href", ""), editor.origin() + "/editor?shell=ornel-desktop&v=110");
  EXPECT_TRUE(loaded->value("shell", false));

  const auto file = editor.wait_report(file_report("alpha.pdf", a), 30s);
  ASSERT_TRUE(file.has_value()) << "the double did not receive the file's bytes";
  EXPECT_EQ(file->value("type", ""), "application/pdf");
  EXPECT_EQ(file->value("path", ""), (m_dir / "docs" / "alpha.pdf").string());
  // The page learns the path again after the hand-over: two open events.
  EXPECT_TRUE(editor
                  .wait_report(
                      [](const Json& r) {
                        return r.value("event", "") == "open-event" && r.value("count", 0) == 2;
                      },
                      10s)
                  .has_value());

  // A second start with a relative path of its own folder: the first instance opens it in a
  // new window and the later process ends.
  const std::size_t before = editor.reports().size();
  const pid_t second = start(program, {"beta.pdf"}, m_dir / "docs");
  EXPECT_EQ(DesktopProgram::wait(second, 30s), 0);
  EXPECT_TRUE(editor.wait_report(file_report("beta.pdf", b), 60s, before).has_value());

  // The same file again: the window that holds it (its page has reported a document) comes
  // forward and no page loads anew.
  const auto menu_state = editor.wait_report(EditorDouble::event("menu-state"), 10s);
  ASSERT_TRUE(menu_state.has_value());
  EXPECT_TRUE(menu_state->value("ok", false)) << menu_state->dump();
  const std::size_t settled = editor.reports().size();
  const pid_t third = start(program, {(m_dir / "docs" / "alpha.pdf").string()});
  EXPECT_EQ(DesktopProgram::wait(third, 30s), 0);
  const auto reloaded = editor.wait_report(EditorDouble::event("loaded"), 3s, settled);
  EXPECT_FALSE(reloaded.has_value()) << reloaded.value_or(Json()).dump();
}

TEST_F(EditorWindowsE2e, SavesGoOnlyToTheWindowsDocument) {
  EditorDouble editor;
  DesktopProgram program(m_dir / "home", editor.origin());
  const fs::path doc = m_dir / "doc.pdf";
  const std::string original = testing::pdf_like(64 * 1024, 3);
  testing::write_file(doc, original);
  const fs::path other = m_dir / "other.pdf";
  testing::write_file(other, "%PDF-other");
  start(program, {doc.string()});
  ASSERT_TRUE(editor.wait_report(file_report("doc.pdf", original), 60s).has_value());

  struct Refusal {
    Json action;
    std::string error;
  };
  const Refusal refusals[] = {
      {{{"action", "save"}, {"path", doc.string()}, {"size", 125829121}},
       "file too large to save in the desktop shell"},
      {{{"action", "save"}, {"path", other.string()}, {"base64", "JVBERi1uZXc="}},
       "file is not the current desktop document"},
      {{{"action", "save"}, {"path", (m_dir / "doc.txt").string()}, {"base64", "JVBERi1uZXc="}},
       "only PDF files can be saved"},
  };
  for (const auto& r : refusals) {
    const auto result = editor.run(r.action, 120s);
    ASSERT_TRUE(result.has_value()) << r.action.dump().substr(0, 120);
    EXPECT_FALSE(result->value("ok", true));
    EXPECT_NE(result->value("error", "").find(r.error), std::string::npos) << result->dump();
  }
  EXPECT_EQ(testing::read_file(doc), original);
  EXPECT_EQ(testing::read_file(other), "%PDF-other");
  EXPECT_FALSE(fs::exists(m_dir / "doc.txt"));

  // "%PDF-new" written over the document.
  const auto saved =
      editor.run({{"action", "save"}, {"path", doc.string()}, {"base64", "JVBERi1uZXc="}}, 30s);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->value("ok", false)) << saved->dump();
  EXPECT_EQ(testing::read_file(doc), "%PDF-new");
  for (const auto& entry : fs::directory_iterator(m_dir.path())) {
    EXPECT_EQ(entry.path().string().find(".ornel-tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(EditorWindowsE2e, UnreachableEditorUntilTheRetryFindsIt) {
  const std::uint16_t port = testing::free_port();
  DesktopProgram program(m_dir / "home", "http://127.0.0.1:" + std::to_string(port));
  start(program, {});
  // The start page, the failed probe, the unreachable page.
  std::this_thread::sleep_for(4s);

  EditorDouble editor(port);
  EXPECT_TRUE(editor.reports().empty());
  std::optional<Json> loaded;
  // The retry button has the focus: Return presses it.
  for (int attempt = 0; attempt < 5 && !loaded; ++attempt) {
    ASSERT_TRUE(testing::press_key_at_centre("Return"));
    loaded = editor.wait_report(EditorDouble::event("loaded"), 5s);
  }
  ASSERT_TRUE(loaded.has_value()) << "the retry did not reach the editor";
  EXPECT_EQ(loaded->value("href", ""), editor.origin() + "/editor?shell=ornel-desktop&v=110");
}

}  // namespace
}  // namespace ornel
