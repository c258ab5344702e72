// The window, view and menu command families over the fake host: what each stores and
// shows, and the texts of their refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/args.h"
#include "commands/menu_commands.h"
#include "commands/menu_state_commands.h"
#include "commands/view_commands.h"
#include "commands/window_commands.h"
#include "shell/editor_rules.h"
#include "shell/settings.h"
#include "shell/states.h"
#include "ui/host_menus.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel::commands {
namespace {

using host::IpcReply;
using host::IpcResult;
using testing::FakeHost;

// Every setter answers with a JSON null on success, so comparing a result with this checks both
// that the call succeeded and what it carried.
const IpcResult kNull = IpcReply(Json(nullptr));

// Fixture whose host dispatches only the window, view, menu and menu-state command families, over
// two editor windows that tests address by label.
class PageCommands : public testing::DesktopTest {
 protected:
  // Registers every family's rows in one shared table, where a false from add_rows fails the test,
  // and installs it as the invoke handler. It then creates editor-0 and editor-1 with the same
  // title, and builds the menus only after both windows exist. The hooks go to make_host, so a
  // test can change host behaviour such as where the assistant works.
  FakeHost& desktop(DesktopHooks hooks = {}) {
    auto table = std::make_shared<CommandTable>();
    for (const auto& family :
         {window_commands(), view_commands(), menu_commands(), menu_state_commands()}) {
      EXPECT_TRUE(table->add_rows(family));
    }
    host::AppBuilder builder;
    builder.invoke_handler(make_invoke_handler(table));
    FakeHost& host = make_host(std::move(hooks), std::move(builder));
    for (const char* label : {"editor-0", "editor-1"}) {
      host::WindowOptions o;
      o.label = label;
      o.title = "Ornel PDF";
      EXPECT_TRUE(host.create_window(o).has_value());
      host.fake_window(label)->set_url("https://pdf.ornel.it/editor");
    }
    rebuild_menus(host);
    return host;
  }
  // Copies the window's current menu bar into m_bar and returns a pointer into that copy, so the
  // pointer holds only until the next item() call overwrites m_bar. It reads the bar fresh each
  // time, so it sees changes made by commands since the last call.
  const host::MenuEntry* item(FakeHost& host, std::string_view label, std::string_view id) {
    m_bar = *host.fake_window(label)->menu();
    return host::find_menu_entry(m_bar.menus, id);
  }
  // Keeps the copied bar alive for the pointer that item() returns.
  host::MenuBarModel m_bar;
};

// Each case leaves out the key named in key or misspells it. For example, set_signed_in gets
// "signed_in" where "signedIn" is wanted, report_zoom gets percent without mode, and
// add_recent_document gets id without name. The expected text is built with the same helpers as
// the commands, so this checks which key and command are reported, not the wording.
TEST_F(PageCommands, ArgumentErrors) {
  FakeHost& host = desktop();
  struct Case {
    std::string command;
    Json args;
    std::string key;
  };
  const Case cases[] = {
      {"set_window_title", Json::object(), "title"},
      {"set_close_guard", Json::object(), "enabled"},
      {"set_handled_commands", Json::object(), "ids"},
      {"set_signed_in", {{"signed_in", true}}, "signedIn"},
      {"set_text_focus", Json::object(), "focused"},
      {"report_panels", {{"left", true}}, "save"},
      {"report_zoom", {{"percent", 100}}, "mode"},
      {"set_open_zoom", Json::object(), "value"},
      {"run_menu_command", Json::object(), "id"},
      {"add_recent_document", {{"id", "x"}}, "name"},
      {"debug_log", Json::object(), "message"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host.invoke("editor-0", c.command, c.args).error(),
              invalid_args_text(c.key, c.command, missing_key_reason(c.command, c.key)))
        << c.command;
  }
  // A key that is present but has the wrong type gets the type reason, built from the value it
  // carried and the expected kind.
  EXPECT_EQ(host.invoke("editor-0", "set_signed_in", Json{{"signedIn", "yes"}}).error(),
            invalid_args_text("signedIn", "set_signed_in",
                              invalid_type_reason(Json("yes"), "a boolean")));
}

TEST_F(PageCommands, TitleShowsInEveryWindowMenuWithTheAssistantSuffixOnce) {
  DesktopHooks hooks;
  // Only editor-1 counts as a window where the assistant works, so only its title gets the suffix.
  hooks.assistant_works_in = [](host::App&, const std::string& label) {
    return label == "editor-1";
  };
  FakeHost& host = desktop(std::move(hooks));
  ASSERT_EQ(host.invoke("editor-0", "set_window_title", Json{{"title", "Ornel PDF - a.pdf"}}),
            kNull);
  EXPECT_EQ(host.fake_window("editor-0")->title(), "Ornel PDF - a.pdf");
  // The focus entry in another window's menu shows the title without the part before " - ", with
  // an &1 accelerator prefix.
  EXPECT_EQ(item(host, "editor-1", "window.focus.editor-0")->label, "&1 a.pdf");

  const std::string suffix(assistant_title_suffix(ui_language()));
  // A plain title and one that already ends with the suffix both end up with the suffix exactly
  // once.
  for (const std::string& title : {std::string("b.pdf"), "b.pdf" + suffix}) {
    ASSERT_EQ(host.invoke("editor-1", "set_window_title", Json{{"title", title}}), kNull);
    EXPECT_EQ(host.fake_window("editor-1")->title(), "b.pdf" + suffix);
  }
  // Once the fake window fails its operations, the host's error text comes back unchanged as the
  // command's error.
  host.fake_window("editor-1")->fail_operations("window not found");
  EXPECT_EQ(host.invoke("editor-1", "set_window_title", Json{{"title", "c"}}).error(),
            "window not found");
}

TEST_F(PageCommands, GuardHandledIdsSignedInAndTextFocus) {
  FakeHost& host = desktop();
  ASSERT_EQ(host.invoke("editor-1", "set_close_guard", Json{{"enabled", true}}), kNull);
  // The close guard lives in the shared WindowCloseState, not in the calling window.
  EXPECT_TRUE(**host.state<WindowCloseState>()->guard.lock());

  // Duplicate ids are accepted. The later call from editor-1 replaces the whole set, so the shared
  // HandledCommands holds only that window's ids and nothing is merged.
  ASSERT_EQ(host.invoke("editor-0", "set_handled_commands",
                        Json{{"ids", {"view.goToPage", "file.save", "file.save"}}}),
            kNull);
  ASSERT_EQ(host.invoke("editor-1", "set_handled_commands", Json{{"ids", {"help.about"}}}), kNull);
  EXPECT_EQ(**host.state<HandledCommands>()->ids.lock(), std::set<std::string>{"help.about"});

  ASSERT_EQ(host.invoke("editor-0", "set_signed_in", Json{{"signedIn", false}}), kNull);
  // Signing out disables file.openLocal only in the calling window's menu, as editor-1 keeps it
  // enabled.
  EXPECT_FALSE(item(host, "editor-0", "file.openLocal")->enabled);
  EXPECT_TRUE(item(host, "editor-1", "file.openLocal")->enabled);
  // Copy stays disabled until the page reports text focus. With focus, copy turns on and
  // file.print turns off.
  EXPECT_FALSE(item(host, "editor-0", "edit.copy")->enabled);
  ASSERT_EQ(host.invoke("editor-0", "set_text_focus", Json{{"focused", true}}), kNull);
  EXPECT_TRUE(item(host, "editor-0", "edit.copy")->enabled);
  EXPECT_FALSE(item(host, "editor-0", "file.print")->enabled);
  // The flags survive a rebuild.
  rebuild_menus(host);
  EXPECT_FALSE(item(host, "editor-0", "file.openLocal")->enabled);
  // Paste follows text focus like copy, even after the rebuild.
  EXPECT_TRUE(item(host, "editor-0", "edit.paste")->enabled);
}

TEST_F(PageCommands, ReportedZoomIsRoundedAndHeldWithinRange) {
  struct Case {
    std::string mode;
    Json percent;
    std::optional<Zoom> stored;
  };
  using M = Zoom::Mode;
  const Case cases[] = {
      {"zoom", 12.4, Zoom{M::Percent, 25}},   {"zoom", 399.5, Zoom{M::Percent, 400}},
      {"zoom", 1000, Zoom{M::Percent, 400}},  {"zoom", 100, Zoom{M::Percent, 100}},
      {"zoom", 150.5, Zoom{M::Percent, 151}}, {"zoom", -3, Zoom{M::Percent, 25}},
      {"fitWidth", 55, Zoom{M::FitWidth, 0}}, {"fitPage", nullptr, Zoom{M::FitPage, 0}},
      {"zoom", nullptr, std::nullopt},        {"Zoom", 100, std::nullopt},
  };
  FakeHost& host = desktop();
  // The open zoom is set first and checked after every case: report_zoom writes last_zoom without
  // touching open_zoom.
  ASSERT_EQ(host.invoke("editor-0", "set_open_zoom", Json{{"value", "fitWidth"}}), kNull);
  for (const Case& c : cases) {
    const IpcResult result =
        host.invoke("editor-0", "report_zoom", Json{{"mode", c.mode}, {"percent", c.percent}});
    // The preferences are read back from the file, so each stored case is checked as persisted,
    // not only held in memory.
    const ViewPrefs prefs = read_view_prefs(data_dir() / "vista.json");
    if (c.stored) {
      EXPECT_EQ(result, kNull) << c.mode << c.percent;
      EXPECT_EQ(prefs.last_zoom, *c.stored) << c.mode << c.percent;
    } else {
      EXPECT_EQ(result.error(), "scala non valida") << c.mode << c.percent;
    }
    EXPECT_EQ(prefs.open_zoom, OpenZoom::FitWidth);
  }
  // "last" is accepted as an open zoom, but the report mode "zoom" is not an open-zoom value and
  // gets its own refusal text.
  ASSERT_EQ(host.invoke("editor-0", "set_open_zoom", Json{{"value", "last"}}), kNull);
  EXPECT_EQ(read_view_prefs(data_dir() / "vista.json").open_zoom, OpenZoom::Last);
  EXPECT_EQ(host.invoke("editor-0", "set_open_zoom", Json{{"value", "zoom"}}).error(),
            "valore non valido");
}

TEST_F(PageCommands, PanelsMarkTheMenuAndAreRememberedOnlyWithTheLayout) {
  FakeHost& host = desktop();
  const std::filesystem::path file = data_dir() / "pannelli.json";
  // Seeded preferences come back from panel_preferences as left and right.
  ASSERT_TRUE(write_panel_prefs(file, PanelPrefs{false, true}));
  EXPECT_EQ(host.invoke("editor-0", "panel_preferences"),
            IpcResult(IpcReply(Json{{"left", false}, {"right", true}})));
  // A null right leaves the stored true in place, so the file becomes {true, true}. Yet the
  // Properties entry is left unchecked, because the menu marks follow the report itself.
  ASSERT_EQ(host.invoke("editor-0", "report_panels",
                        Json{{"left", true}, {"right", nullptr}, {"save", true}}),
            kNull);
  EXPECT_EQ(read_panel_prefs(file), (PanelPrefs{true, true}));
  EXPECT_TRUE(item(host, "editor-0", "view.toggleLeftPane")->checked);
  EXPECT_FALSE(item(host, "editor-0", "view.toggleProperties")->checked);

  // With these shell preferences written, panel_preferences answers nulls, and a report with save
  // set leaves the file as it was. The menu marks still follow the report.
  ASSERT_TRUE(write_shell_prefs(data_dir() / "impostazioni.json", true, false));
  EXPECT_EQ(host.invoke("editor-0", "panel_preferences"),
            IpcResult(IpcReply(Json{{"left", nullptr}, {"right", nullptr}})));
  ASSERT_EQ(host.invoke("editor-0", "report_panels",
                        Json{{"left", false}, {"right", true}, {"save", true}}),
            kNull);
  EXPECT_EQ(read_panel_prefs(file), (PanelPrefs{true, true}));
  EXPECT_FALSE(item(host, "editor-0", "view.toggleLeftPane")->checked);
  EXPECT_TRUE(item(host, "editor-0", "view.toggleProperties")->checked);
}

TEST_F(PageCommands, RecentDocumentsOfTheServiceRunMenuCommandAndDebugLog) {
  FakeHost& host = desktop();
  // An id made only of white space is refused, while an empty name is accepted.
  EXPECT_EQ(
      host.invoke("editor-0", "add_recent_document", Json{{"id", " \t"}, {"name", "x"}}).error(),
      "id del documento vuoto");
  ASSERT_EQ(host.invoke("editor-0", "add_recent_document", Json{{"id", "d1"}, {"name", ""}}),
            kNull);
  ASSERT_EQ(host.invoke("editor-0", "add_recent_document", Json{{"id", "d2"}, {"name", "B"}}),
            kNull);
  // Adding d1 again replaces its name and moves it first rather than adding a second entry. The
  // state and recenti.json end up with the same list.
  ASSERT_EQ(host.invoke("editor-0", "add_recent_document", Json{{"id", "d1"}, {"name", "A"}}),
            kNull);
  const std::vector<RecentDocument> expected = {{RecentKind::Ornel, "d1", "A"},
                                                {RecentKind::Ornel, "d2", "B"}};
  EXPECT_EQ(**host.state<Recents>()->list.lock(), expected);
  EXPECT_EQ(load_recents(data_dir() / "recenti.json"), expected);
  // The other window's recent menu lists the newest entry first, under its name.
  EXPECT_EQ(item(host, "editor-1", "file.recent.0")->label, "&1 A (Ornel)");

  // The page's shortcut runs what the menu runs, for the calling window.
  ASSERT_EQ(host.invoke("editor-1", "run_menu_command", Json{{"id", "view.zoomIn"}}), kNull);
  // The menu command is queued and runs only when the host's pending tasks run.
  host.run_pending();
  ASSERT_FALSE(host.fake_window("editor-1")->scripts().empty());
  // A view command reaches the page as a script whose event detail is the command id.
  EXPECT_NE(host.fake_window("editor-1")->scripts().back().find("{detail:\"view.zoomIn\"}"),
            std::string::npos);
  ASSERT_EQ(host.invoke("editor-1", "run_menu_command", Json{{"id", "edit.undo"}}), kNull);
  host.run_pending();
  // An edit command runs as a native editing command on the calling window instead of a script.
  EXPECT_EQ(host.fake_window("editor-1")->editing_commands(), std::vector<std::string>{"Undo"});

  ::testing::internal::CaptureStderr();
  // The message goes to stderr with a prefix and one trailing newline, and the newline inside it
  // is kept.
  ASSERT_EQ(host.invoke("editor-0", "debug_log", Json{{"message", "riga 1\nriga 2"}}), kNull);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[WEBVIEW] riga 1\nriga 2\n");
}

}  // namespace
}  // namespace ornel::commands
