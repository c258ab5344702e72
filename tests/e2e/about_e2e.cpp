// The About window of the real program under Xvfb: "--about" at a first start and handed
// over by a second start, the news of a new version shown once over the first editor window;
// and the tutorials offer, which once answered is not made again.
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
using testing::ShownWindow;

namespace fs = std::filesystem;

constexpr std::string_view kAboutTitle = "Informazioni su Ornel PDF";

class AboutE2e : public ::testing::Test {
 protected:
  ~AboutE2e() override {
    for (pid_t pid : m_started) DesktopProgram::stop(pid);
  }
  pid_t start(DesktopProgram& program, const std::vector<std::string>& args) {
    const pid_t pid = program.start(args);
    m_started.push_back(pid);
    return pid;
  }
  static std::vector<ShownWindow> about_windows() {
    return testing::shown_windows_titled(kAboutTitle);
  }

  testing::TempDir m_dir;
  std::vector<pid_t> m_started;
};

TEST_F(AboutE2e, AboutAtTheFirstStartThenASecondStartReplacesIt) {
  EditorDouble editor;
  DesktopProgram program(m_dir / "home", editor.origin());
  const pid_t first = start(program, {"--about"});
  ASSERT_TRUE(testing::wait_windows([](const auto&) { return about_windows().size() == 1; }, 30s))
      << "no About window";
  // The start went on: no editor window, and the program keeps running with the About window.
  EXPECT_FALSE(DesktopProgram::wait(first, 200ms).has_value());
  EXPECT_TRUE(testing::shown_windows_titled("Ornel PDF").empty());
  EXPECT_TRUE(editor.reports().empty());
  const unsigned long shown = about_windows().front().id;

  // A second start hands "--about" over and ends; the open window gives way to a new one.
  const pid_t second = start(program, {"--ABOUT"});
  EXPECT_EQ(DesktopProgram::wait(second, 30s), 0);
  EXPECT_TRUE(testing::wait_windows(
      [shown](const auto&) {
        const auto now = about_windows();
        return now.size() == 1 && now.front().id != shown;
      },
      30s))
      << "the About window was not replaced";
  EXPECT_FALSE(DesktopProgram::wait(first, 100ms).has_value());

  // Escape on the page closes the window (the program itself stays in background mode).
  bool closed = false;
  for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
    ASSERT_TRUE(testing::press_key_at_centre("Escape"));
    closed = testing::wait_windows([](const auto&) { return about_windows().empty(); }, 1s);
  }
  EXPECT_TRUE(closed) << "Escape did not close the About window";
}

TEST_F(AboutE2e, TheNewsOfANewVersionOpenOnceOverTheFirstEditorWindow) {
  EditorDouble editor;
  DesktopProgram program(m_dir / "home", editor.origin());
  program.forget_seen_version();
  const pid_t first = start(program, {});
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s).has_value());
  ASSERT_TRUE(testing::wait_windows([](const auto&) { return about_windows().size() == 1; }, 30s))
      << "the news did not open";
  EXPECT_EQ(testing::read_file(program.data_dir() / "ultima-versione.txt"), "1.1.55");
  DesktopProgram::stop(first);

  // The next start of the same version stays silent.
  const std::size_t before = editor.reports().size();
  start(program, {});
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s, before).has_value());
  std::this_thread::sleep_for(3500ms);  // longer than the news' delay after the window opened
  EXPECT_TRUE(about_windows().empty());
}

TEST_F(AboutE2e, TheTutorialsOfferOnceAnsweredIsNotMadeAgain) {
  EditorDouble editor;
  DesktopProgram program(m_dir / "home", editor.origin());
  const pid_t first = start(program, {});
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s).has_value());
  auto invoke = [&editor](std::string cmd, Json args = Json::object()) {
    return editor.run({{"action", "invoke"}, {"cmd", std::move(cmd)}, {"args", std::move(args)}},
                      30s);
  };
  // The page's own shell script may take this run's offer itself: the test answers first.
  const auto answered = invoke("tutorials_offer_answer", {{"open", false}});
  ASSERT_TRUE(answered.has_value());
  EXPECT_TRUE(answered->value("ok", false)) << answered->dump();
  EXPECT_EQ(testing::read_file(program.data_dir() / "avviso-tutorial.txt"), "1.1.55");
  const auto offer = invoke("tutorials_offer");
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->value("value", Json("missing")), Json(nullptr)) << offer->dump();
  DesktopProgram::stop(first);

  // The next run: the answer is remembered.
  const std::size_t before = editor.reports().size();
  start(program, {});
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s, before).has_value());
  const auto again = invoke("tutorials_offer");
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->value("ok", false)) << again->dump();
  EXPECT_EQ(again->value("value", Json("missing")), Json(nullptr)) << again->dump();
}

}  // namespace
}  // namespace ornel
