/*
 * Tests the video tutorials gallery. The gallery address is built from the editor's address, and
 * the title and offer texts are localised. A single tutorials window is created by
 * run_tutorials_window and brought back by show_tutorials_window. The notice file is written into
 * the data directory. The window checks run on a fake desktop host, whose pending tasks must run
 * before the window exists.
 */
#include "ui/tutorials_window.h"

#include <gtest/gtest.h>

#include "shell/editor_address.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::FakeHost;
using testing::FakeWindow;

TEST(TutorialsRules, TheGalleryIsOnTheEditorsHost) {
  // Scheme, host and port are kept from the editor's address. The path becomes /tutorials and the
  // query becomes only lang. Other parameters and the fragment are dropped.
  EXPECT_EQ(tutorials_address("https://pdf.ornel.it/editor?shell=ornel-desktop&v=110#x", kGerman),
            "https://pdf.ornel.it/tutorials?lang=de");
  EXPECT_EQ(tutorials_address("http://127.0.0.1:8123/editor", kItalian),
            "http://127.0.0.1:8123/tutorials?lang=it");
  // An editor address that cannot be parsed gives the error "url editor" instead of an address.
  EXPECT_EQ(tutorials_address("not an address", kItalian).error(), "url editor");
  EXPECT_EQ(tutorials_title(kGerman), "Video-Tutorials");
}

TEST(TutorialsRules, TheOfferTextNamesTheMenuPath) {
  const Json offer = tutorials_offer_record(kFrench);
  EXPECT_EQ(offer["title"], "Nouveaux tutoriels vidéo");
  // The text ends with the menu path, so the user can find the gallery again after choosing later.
  EXPECT_EQ(
      offer["text"],
      "De courtes vidéos sur chaque outil, sous-titrées dans votre langue. Vous les retrouvez "
      "toujours dans le menu ? \u203a Vidéos tutoriels.");
  EXPECT_EQ(offer["open"], "Ouvrir");
  EXPECT_EQ(offer["later"], "Plus tard");
  EXPECT_EQ(offer["close"], "Fermer");
}

class TutorialsWindow : public testing::DesktopTest {};

TEST_F(TutorialsWindow, OneWindowWithTheKeyboardScriptBroughtBackWhenAskedAgain) {
  FakeHost& h = make_host();
  ASSERT_TRUE(run_tutorials_window(h).has_value());
  // The window is made by queued host work, so it exists only after run_pending.
  h.run_pending();
  FakeWindow* w = h.fake_window(kTutorialsLabel);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->options().url, *tutorials_address(editor_url(), ui_language()));
  EXPECT_EQ(w->title(), tutorials_title(ui_language()));
  // The window opens at 1100×570 and cannot shrink below 960×480.
  EXPECT_EQ(w->options().inner_size, (host::LogicalSize{1100, 570}));
  EXPECT_EQ(w->options().min_inner_size, (host::LogicalSize{960, 480}));
  ASSERT_EQ(w->options().init_scripts.size(), 1u);
  // The single start script installs the keyboard handler, which can ask for the close_window
  // command.
  EXPECT_NE(w->options().init_scripts[0].find("__ornelTutorialsKeys"), std::string::npos);
  EXPECT_NE(w->options().init_scripts[0].find("\"close_window\""), std::string::npos);

  ASSERT_TRUE(w->minimize().has_value());
  // Asking again restores and focuses the minimized window. The created labels show that no second
  // window was made.
  show_tutorials_window(h);
  EXPECT_FALSE(w->is_minimized());
  EXPECT_TRUE(w->is_focused());
  EXPECT_EQ(h.created_labels(), std::vector<std::string>{"tutorials"});
}

TEST_F(TutorialsWindow, TheNoticeFileHoldsTheVersion) {
  // Without a data directory there is no notice file to write.
  EXPECT_EQ(tutorial_notice_file(std::nullopt), std::nullopt);
  record_tutorial_notice(data_dir());
  EXPECT_EQ(testing::TempDir::read(data_dir() / "avviso-tutorial.txt"), "1.1.55");
}

}  // namespace
}  // namespace ornel
