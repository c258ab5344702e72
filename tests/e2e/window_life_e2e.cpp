// An editor window's life under Xvfb, against the editor double: a window with unsaved
// changes closes only when its page closes it, "save as" goes through the real GTK file
// chooser, downloads of one name never overwrite each other, and a window on the
// unreachable page goes back to the editor by itself once the editor answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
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

Json invoke(std::string cmd, Json args = Json::object()) {
  return {{"action", "invoke"}, {"cmd", std::move(cmd)}, {"args", std::move(args)}};
}
Json eval(std::string code) { return {{"action", "eval"}, {"code", std::move(code)}}; }

// The page reports every menu command the shell dispatches to it.
constexpr std::string_view kReportCommands = R"JS(
window.addEventListener("ornel-desktop-command", function (e) {
  fetch("/double/report", { method: "POST", body: JSON.stringify({ event: "command", id: e.detail }) });
}); true)JS";


class WindowLife : public ::testing::Test {
 protected:
  ~WindowLife() override {
    for (pid_t pid : m_started) DesktopProgram::stop(pid);
    ::unsetenv("ORNEL_DEV_CONNECTIVITY_WATCH_SECONDS");
  }
  pid_t start(DesktopProgram& program, const std::vector<std::string>& args = {}) {
    const pid_t pid = program.start(args);
    m_started.push_back(pid);
    return pid;
  }
  // The program on the double with its Downloads folder in the test's folder.
  void start_on(EditorDouble& editor, std::unique_ptr<DesktopProgram>& program) {
    program = std::make_unique<DesktopProgram>(m_dir / "home", editor.origin());
    fs::create_directories(m_dir / "dl");
    std::ofstream(m_dir / "home" / "config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << (m_dir / "dl").string() << "\"\n";
    start(*program);
    ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s).has_value());
  }
  static void expect_ok(const std::optional<Json>& result) {
    ASSERT_TRUE(result.has_value()) << "no result";
    EXPECT_TRUE(result->value("ok", false)) << result->dump();
  }

  TempDir m_dir;
  std::vector<pid_t> m_started;
};

TEST_F(WindowLife, AWindowWithUnsavedChangesClosesOnlyWhenItsPageClosesIt) {
  EditorDouble editor;
  std::unique_ptr<DesktopProgram> program;
  start_on(editor, program);
  expect_ok(editor.run(eval(std::string(kReportCommands)), 20s));
  expect_ok(editor.run(
      invoke("set_menu_state", {{"update", {{"has_doc", true}, {"is_dirty", true}}}}), 20s));

  // The window's own close: held back, and the page is asked.
  const std::size_t before = editor.reports().size();
  ASSERT_TRUE(testing::send_close_request("Ornel PDF"));
  const auto asked = editor.wait_report(
      [](const Json& r) {
        return r.value("event", "") == "command" && r.value("id", "") == "window.close";
      },
      10s, before);
  ASSERT_TRUE(asked.has_value()) << "the page was not asked to close";
  expect_ok(editor.run(eval("1"), 10s));  // still open and answering
  EXPECT_TRUE(testing::shown_window_exists("Ornel PDF"));

  // The page agrees: the window goes.
  (void)editor.run(invoke("close_window"), 5s);
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !testing::shown_window_exists("Ornel PDF");
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone);
}

TEST_F(WindowLife, SaveAsWritesTheFileChosenInTheGtkChooserAndNothingElse) {
  EditorDouble editor;
  std::unique_ptr<DesktopProgram> program;
  start_on(editor, program);
  const fs::path target = m_dir / "scelto" / "uscita.pdf";
  fs::create_directories(target.parent_path());

  // Not chosen in a dialog: refused.
  const auto refused = editor.run(
      invoke("save_file_as", {{"path", target.string()}, {"base64", "JVBERi1uZXc="}}), 20s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->value("ok", true));
  EXPECT_FALSE(fs::exists(target));

  auto chosen = std::async(std::launch::async, [&] {
    return editor.run(
        invoke("plugin:dialog|save",
               {{"options", {{"title", "Salva il PDF"}, {"defaultPath", "documento.pdf"}}}}),
        60s);
  });
  std::this_thread::sleep_for(500ms);  // the chooser settles its entry first
  ASSERT_TRUE(testing::send_keys("Salva il PDF", "{ctrl+a}" + target.string() + "{Return}"));
  const auto path = chosen.get();
  ASSERT_TRUE(path.has_value());
  ASSERT_TRUE(path->value("ok", false)) << path->dump();
  ASSERT_EQ(path->value("value", Json()).get<std::string>(), target.string());
  expect_ok(editor.run(
      invoke("save_file_as", {{"path", target.string()}, {"base64", "JVBERi1uZXc="}}), 20s));
  EXPECT_EQ(testing::read_file(target), "%PDF-new");
  // The window's document is now that file: a plain save goes there too.
  expect_ok(editor.run(
      invoke("save_file_path", {{"path", target.string()}, {"base64", "JVBERi0y"}}), 20s));
  EXPECT_EQ(testing::read_file(target), "%PDF-2");
}

TEST_F(WindowLife, DownloadsOfOneNameGetFreeNamesAndEachFileStaysIntact) {
  EditorDouble editor;
  std::unique_ptr<DesktopProgram> program;
  start_on(editor, program);
  std::ofstream(m_dir / "dl" / "report.pdf") << "%PDF-0 kept";
  expect_ok(editor.run(eval(R"JS(
window.__ornelDownloadNotice = function (n) {
  fetch("/double/report", { method: "POST", body: JSON.stringify({ event: "notice", notice: n }) });
};
window.__download = function (text) {
  var a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob([text], { type: "application/pdf" }));
  a.download = "report.pdf";
  document.body.appendChild(a);
  a.click();
  return true;
}; true)JS"),
                       20s));
  for (const char* body : {"%PDF-1 first", "%PDF-2 second"}) {
    const std::size_t before = editor.reports().size();
    expect_ok(editor.run(eval(std::string("__download(\"") + body + "\")"), 20s));
    const auto notice = editor.wait_report(EditorDouble::event("notice"), 30s, before);
    ASSERT_TRUE(notice.has_value()) << "no download notice";
    EXPECT_TRUE((*notice)["notice"].value("ok", false)) << notice->dump();
  }
  EXPECT_EQ(testing::read_file(m_dir / "dl" / "report.pdf"), "%PDF-0 kept");
  EXPECT_EQ(testing::read_file(m_dir / "dl" / "report (1).pdf"), "%PDF-1 first");
  EXPECT_EQ(testing::read_file(m_dir / "dl" / "report (2).pdf"), "%PDF-2 second");
  // Only a download of this run is shown; another file is refused.
  for (const char* command : {"open_download", "reveal_download"}) {
    const auto other =
        editor.run(invoke(command, {{"path", (m_dir / "dl" / "report.pdf").string()}}), 20s);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->value("error", ""), "file non scaricato in questa sessione");
  }
}

TEST_F(WindowLife, TheUnreachablePageGivesWayToTheEditorWhenItAnswersAgain) {
  ::setenv("ORNEL_DEV_CONNECTIVITY_WATCH_SECONDS", "1", 1);
  const std::uint16_t port = testing::free_port();
  DesktopProgram program(m_dir / "home", "http://127.0.0.1:" + std::to_string(port));
  start(program);
  // The start page, the failed probe, the unreachable page.
  std::this_thread::sleep_for(4s);
  EditorDouble editor(port);
  const auto loaded = editor.wait_report(EditorDouble::event("loaded"), 20s);
  ASSERT_TRUE(loaded.has_value()) << "the window did not go back to the editor by itself";
  EXPECT_EQ(loaded->value("href", ""), editor.origin() + "/editor?shell=ornel-desktop&v=110");
}

}  // namespace
}  // namespace ornel
