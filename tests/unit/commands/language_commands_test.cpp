/*
 * Tests the language, tutorials-offer and about commands over a fake host with two editor windows,
 * a preferences window and an about window. The fixture resets process-wide state at both ends:
 * the per-run tutorials offer in the constructor and the editor language choice in the destructor.
 * Each command is invoked with the label of the window whose page would send it. DesktopHooks let
 * a test count or order the menu rebuilds and the language-change callbacks, and decide
 * connectivity. The last test instead builds the whole program's hooks with the single-instance
 * handler, to check how the about window opens from a command line.
 */
#include "commands/language_commands.h"

#include <gtest/gtest.h>

#include "access/app_context.h"
#include "commands/desktop_program.h"
#include "core/language.h"
#include "shell/desktop_setup.h"
#include "shell/editor_address.h"
#include "shell/settings.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel::commands {
namespace {

using host::IpcResult;
using testing::FakeHost;
using testing::TempDir;

class LanguageCommands : public testing::DesktopTest {
 protected:
  // The offer is made once per run, so without this reset an earlier test could already have used
  // it up.
  LanguageCommands() { reset_tutorials_offer_for_run(); }
  // The language choice is process-wide. Setting it back to 0 keeps one test's choice from leaking
  // into the next.
  ~LanguageCommands() override { set_editor_language_choice(0); }

  FakeHost& host(DesktopHooks hooks = {}) {
    auto table = std::make_shared<CommandTable>();
    EXPECT_TRUE(table->add_rows(language_commands()));
    host::AppBuilder builder;
    builder.invoke_handler(make_invoke_handler(table));
    FakeHost& h = make_host(std::move(hooks), std::move(builder));
    // Four windows are created, and only labels starting with "editor-" get the editor URL. The
    // tests below expect scripts in those two windows and none in the others.
    for (const char* label : {"editor-1", "editor-2", "preferences", "about"}) {
      host::WindowOptions o;
      o.label = label;
      o.url = std::string_view(label).starts_with("editor-") ? editor_url() : "ornel://localhost/x";
      EXPECT_TRUE(h.create_window(o).has_value());
    }
    return h;
  }
  // Builds paths under data_dir(). The tests that write config/<identifier>/lingua-editor.txt and
  // read it back through here rely on both paths naming the same file.
  std::filesystem::path file(std::string_view name) const { return data_dir() / name; }
  static Json json(const IpcResult& r) { return std::get<Json>(*r); }
};

TEST_F(LanguageCommands, TheEditorLanguageIsReadTrimmedAndOnlyWhenItIsACode) {
  FakeHost& h = host();
  // With no language file written yet, the command answers null.
  EXPECT_EQ(json(h.invoke("editor-1", "editor_language")), Json(nullptr));
  // Surrounding whitespace, here a space and CRLF, is trimmed, and "auto" passes. An unknown code,
  // an upper-case code or an empty text all read as null.
  const std::pair<std::string_view, Json> cases[] = {
      {" fr\r\n", "fr"}, {"auto", "auto"}, {"xx", nullptr}, {"FR", nullptr}, {"", nullptr}};
  for (const auto& [content, expected] : cases) {
    m_dir.write("config/" + app_context().identifier + "/lingua-editor.txt", content);
    EXPECT_EQ(json(h.invoke("editor-1", "editor_language")), expected) << content;
  }
}

TEST_F(LanguageCommands, ABadLanguageChangesNothing) {
  int rebuilds = 0;
  DesktopHooks hooks;
  hooks.rebuild_menus = [&](host::App&) { ++rebuilds; };
  FakeHost& h = host(std::move(hooks));
  m_dir.write("config/" + app_context().identifier + "/lingua-editor.txt", "it");
  // The setter neither trims nor folds case. "EN", an empty value, the unsupported "pt" and " it"
  // with its leading space all fail with the same message.
  for (const Json& value : {Json("EN"), Json(""), Json("pt"), Json(" it")}) {
    EXPECT_EQ(h.invoke("preferences", "set_editor_language", Json{{"value", value}}).error(),
              "lingua non valida");
  }
  EXPECT_EQ(h.invoke("preferences", "set_editor_language", Json::object()).error(),
            "invalid args `value` for command `set_editor_language`: command "
            "set_editor_language missing required key value");
  // After the refusals, the stored file, the menus, the global choice and the editor pages are all
  // untouched.
  EXPECT_EQ(TempDir::read(file("lingua-editor.txt")), "it");
  EXPECT_EQ(rebuilds, 0);
  EXPECT_EQ(editor_language_choice(), 0);
  EXPECT_TRUE(h.fake_window("editor-1")->scripts().empty());
}

TEST_F(LanguageCommands, ANewLanguageIsSavedThenMenusTrayAndEditorPagesFollow) {
  std::vector<std::string> calls;
  DesktopHooks hooks;
  hooks.rebuild_menus = [&](host::App&) { calls.push_back("menus"); };
  hooks.language_changed = [&](host::App&) { calls.push_back("tray and titles"); };
  FakeHost& h = host(std::move(hooks));

  // A valid code is written to the file before any window or menu is updated.
  ASSERT_TRUE(h.invoke("preferences", "set_editor_language", Json{{"value", "de"}}).has_value());
  EXPECT_EQ(TempDir::read(file("lingua-editor.txt")), "de");
  EXPECT_EQ(editor_language_choice(), 4);
  // The menus are rebuilt first and the tray-and-titles hook runs second, once each.
  EXPECT_EQ(calls, (std::vector<std::string>{"menus", "tray and titles"}));
  // Each editor window gets one script, which calls the page's language function only if it is
  // defined. The preferences page gets none.
  for (const char* label : {"editor-1", "editor-2"}) {
    EXPECT_EQ(h.fake_window(label)->scripts(),
              std::vector<std::string>{
                  "window.__ornelEditorLanguage && window.__ornelEditorLanguage('de');"});
  }
  EXPECT_TRUE(h.fake_window("preferences")->scripts().empty());
  // The interface language is checked against German only when ORNEL_LANG is unset.
  if (std::getenv("ORNEL_LANG") == nullptr) {
    EXPECT_EQ(ui_language(), kGerman);
  }

  // "auto" is stored as text, brings the choice back to 0 and is passed to the pages as 'auto'.
  ASSERT_TRUE(h.invoke("preferences", "set_editor_language", Json{{"value", "auto"}}).has_value());
  EXPECT_EQ(TempDir::read(file("lingua-editor.txt")), "auto");
  EXPECT_EQ(editor_language_choice(), 0);
  EXPECT_EQ(h.fake_window("editor-2")->scripts().back(),
            "window.__ornelEditorLanguage && window.__ornelEditorLanguage('auto');");
}

TEST_F(LanguageCommands, AFailedWriteLeavesTheLanguageAsItWas) {
  FakeHost& h = host();
  // A folder where the file should be: the write fails with the system's text.
  std::filesystem::create_directories(file("lingua-editor.txt"));
  const auto r = h.invoke("preferences", "set_editor_language", Json{{"value", "es"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  // Because the write failed, the choice stays 0 and no editor page is told of a change.
  EXPECT_EQ(editor_language_choice(), 0);
  EXPECT_TRUE(h.fake_window("editor-1")->scripts().empty());
}

TEST_F(LanguageCommands, TheTutorialsOfferIsMadeOnceAndNotWhileOffline) {
  // The hook reads online on each call, so changing it between calls changes the answer.
  std::optional<bool> online = false;
  DesktopHooks hooks;
  hooks.connectivity_online = [&](host::App&) { return online; };
  FakeHost& h = host(std::move(hooks));
  // Offline: no offer, and the run's one offer is still to be made.
  EXPECT_EQ(json(h.invoke("editor-1", "tutorials_offer")), Json(nullptr));
  online.reset();  // not decided yet counts as online
  // The offer is an object with exactly the five keys listed below.
  const Json offer = json(h.invoke("editor-1", "tutorials_offer"));
  ASSERT_TRUE(offer.is_object());
  EXPECT_EQ(offer.size(), 5u);
  for (const char* key : {"title", "text", "open", "later", "close"}) {
    EXPECT_TRUE(offer.contains(key)) << key;
  }
  // Once made, the run's offer is not made again, not even to a different editor window.
  EXPECT_EQ(json(h.invoke("editor-2", "tutorials_offer")), Json(nullptr));
}

TEST_F(LanguageCommands, AnsweringTheOfferRecordsItForEveryNextRun) {
  FakeHost& h = host();
  // Declining still records the answer in avviso-tutorial.txt, and no tutorials window is opened.
  ASSERT_TRUE(h.invoke("editor-1", "tutorials_offer_answer", Json{{"open", false}}).has_value());
  EXPECT_EQ(TempDir::read(file("avviso-tutorial.txt")), "1.1.55");
  EXPECT_EQ(h.fake_window("tutorials"), nullptr);
  // Resetting the run stands for a restart. Only the recorded answer now keeps the offer from
  // being made again.
  reset_tutorials_offer_for_run();  // the next run
  EXPECT_EQ(json(h.invoke("editor-1", "tutorials_offer")), Json(nullptr));

  EXPECT_EQ(h.invoke("editor-1", "tutorials_offer_answer", Json{{"open", "yes"}}).error(),
            "invalid args `open` for command `tutorials_offer_answer`: invalid type: string "
            "\"yes\", expected a boolean");
  // Accepting opens the tutorials window asynchronously, hence run_until. Opening it again from
  // preferences brings up no second window, so "tutorials" is created once.
  ASSERT_TRUE(h.invoke("editor-1", "tutorials_offer_answer", Json{{"open", true}}).has_value());
  ASSERT_TRUE(h.run_until([&] { return h.fake_window("tutorials") != nullptr; }));
  ASSERT_TRUE(h.invoke("preferences", "open_tutorials_window").has_value());
  h.run_pending();
  EXPECT_EQ(std::count(h.created_labels().begin(), h.created_labels().end(), "tutorials"), 1);
}

TEST_F(LanguageCommands, AboutTargetsAreKeysNeverAddresses) {
  FakeHost& h = host();
  // Each case gives the URL expected to open or the error expected instead. With neither set, any
  // https address passes.
  struct Case {
    std::string target;
    std::optional<std::string> opened;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"app", "https://pdf.ornel.it/", std::nullopt},
      {"privacy", std::nullopt, std::nullopt},
      {"firma", std::nullopt, std::nullopt},
      {"foo", std::nullopt, "destinazione sconosciuta"},
      {"https://example.com/", std::nullopt, "destinazione sconosciuta"},
  };
  for (const Case& c : cases) {
    const std::size_t before = h.opened().size();
    const auto r = h.invoke("about", "about_open", Json{{"target", c.target}});
    // A refused target opens nothing: the list of opened addresses keeps its length. Unknown keys
    // and full URLs are refused alike.
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error) << c.target;
      EXPECT_EQ(h.opened().size(), before) << c.target;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.target << ": " << r.error();
    ASSERT_EQ(h.opened().size(), before + 1) << c.target;
    if (c.opened) {
      EXPECT_EQ(h.opened().back(), *c.opened);
    }
    // Every accepted target opens an https address.
    EXPECT_TRUE(h.opened().back().starts_with("https://")) << h.opened().back();
  }
  // A non-string target fails in argument parsing, with a type message.
  EXPECT_EQ(h.invoke("about", "about_open", Json{{"target", 3}}).error(),
            "invalid args `target` for command `about_open`: invalid type: integer `3`, "
            "expected a string");
  // fail_open makes opening fail with this text, which the command passes on unchanged as its
  // error.
  h.fail_open("impossibile aprire https://pdf.ornel.it/");
  EXPECT_EQ(h.invoke("about", "about_open", Json{{"target", "app"}}).error(),
            "impossibile aprire https://pdf.ornel.it/");
}

TEST_F(LanguageCommands, TermsGoToTheEditorWindowOrElseTheBrowser) {
  FakeHost& h = host();
  ASSERT_TRUE(h.invoke("about", "about_open", Json{{"target", "terms"}}).has_value());
  // The last editor window: the editor's terms dialog, or open_external with the page.
  const auto& scripts = h.fake_window("editor-2")->scripts();
  ASSERT_EQ(scripts.size(), 1u);
  // The script opens the editor's terms dialog and passes the terms page address as a quoted JSON
  // string.
  EXPECT_NE(scripts[0].find("openTermsDialog"), std::string::npos);
  EXPECT_NE(scripts[0].find("\"https://www.ornel.it/ornel-tc\""), std::string::npos);
  // The last editor window is focused, and no external open happens.
  EXPECT_TRUE(h.fake_window("editor-2")->is_focused());
  EXPECT_TRUE(h.opened().empty());

  // With every editor window closed, the same target falls back to opening the page externally.
  h.fake_window("editor-1")->user_close();
  h.fake_window("editor-2")->user_close();
  ASSERT_TRUE(h.invoke("about", "about_open", Json{{"target", "terms"}}).has_value());
  EXPECT_EQ(h.opened(), std::vector<std::string>{"https://www.ornel.it/ornel-tc"});
}

TEST_F(LanguageCommands, TheAboutSwitchIsWrittenAsIndentedJson) {
  FakeHost& h = host();
  ASSERT_TRUE(h.invoke("about", "set_about_auto_open", Json{{"enabled", false}}).has_value());
  // The switch is written as JSON indented by two spaces, with no trailing newline.
  EXPECT_EQ(TempDir::read(file("informazioni.json")), "{\n  \"autoOpen\": false\n}");
  // read_about_prefs answers the stored autoOpen value.
  EXPECT_FALSE(read_about_prefs(data_dir()));
  ASSERT_TRUE(h.invoke("about", "set_about_auto_open", Json{{"enabled", true}}).has_value());
  EXPECT_TRUE(read_about_prefs(data_dir()));
  EXPECT_EQ(h.invoke("about", "set_about_auto_open", Json::object()).error(),
            "invalid args `enabled` for command `set_about_auto_open`: command "
            "set_about_auto_open missing required key enabled");
}

TEST_F(LanguageCommands, TheProgramsAboutOpensAtAFirstStartAndFromASecondOne) {
  host::AppBuilder builder;
  // The single-instance handler lets the fake host hand a later start's arguments to this program.
  builder.single_instance(second_instance_handler());
  FakeHost& h = make_host(desktop_program_hooks(), std::move(builder));
  // A start with --about and a PDF path opens only the about window. No editor window is created
  // for the path.
  ASSERT_TRUE(handle_command_line(h, {"ornel-desktop", "--about", "/tmp/x.pdf"}).has_value());
  h.run_pending();
  const host::WindowPtr first = h.window("about");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->url(), "ornel://localhost/informazioni");
  EXPECT_EQ(h.window("editor-1"), nullptr);

  // "--About" in another case still counts. The first about window is closed and a new one is
  // created, so the "about" label appears twice among the created windows.
  h.second_instance({"ornel-desktop", "--About"});
  ASSERT_TRUE(h.run_until([&] { return !first->alive() && h.window("about") != nullptr; }));
  EXPECT_EQ(std::count(h.created_labels().begin(), h.created_labels().end(), "about"), 2);
}

}  // namespace
}  // namespace ornel::commands
