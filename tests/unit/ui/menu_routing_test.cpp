/*
 * Tests handle_menu_command, which routes a menu item id from an editor window to its effect. The
 * fixture installs DesktopHooks that record their calls, creates two editor windows with a recents
 * list, and builds their menus. effects_of runs one command from editor-0 and reduces what changed
 * (scripts, editing commands, dialogs, close requests, hooks, editor-1 focus) to short words. The
 * tests check every bar id, the signed-out gate, page-handled ids, recent index parsing, a missing
 * recent file, build lookups, and posting to the main thread.
 */
#include "ui/menu_routing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "shell/editor_frame.h"
#include "shell/recents.h"
#include "shell/states.h"
#include "ui/host_menus.h"
#include "ui/menu_bar.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::FakeDialog;
using testing::FakeHost;
using testing::FakeWindow;

// Every id of a bar, in bar order.
void collect_ids(const std::vector<host::MenuEntry>& entries, std::vector<std::string>& out) {
  // Recurses into submenus and keeps leaf ids, skipping separators (empty id) and the frame's own
  // toggle.
  for (const host::MenuEntry& e : entries) {
    if (e.kind == host::MenuEntryKind::Submenu) {
      collect_ids(e.children, out);
    } else if (!e.id.empty() && e.id != kThumbnailLoggingItem) {  // the frame's own item
      out.push_back(e.id);
    }
  }
}

class MenuRouting : public testing::DesktopTest {
 protected:
  // Two editor windows, a local recent document whose file exists and one of the web service.
  FakeHost& desktop() {
    // Each recording hook appends its name to m_hooks and succeeds, so a hook effect shows up as
    // growth of that vector.
    DesktopHooks hooks;
    auto record = [this](std::string what) {
      return [this, what](host::App&) -> std::expected<void, std::string> {
        m_hooks.push_back(what);
        return {};
      };
    };
    hooks.run_tutorials_window = record("tutorials");
    hooks.run_preferences_window = record("preferences");
    hooks.run_mcp_console_window = record("console");
    hooks.open_about_for_window =
        [this](host::App&, const std::string& label) -> std::expected<void, std::string> {
      m_hooks.push_back("about " + label);
      return {};
    };
    hooks.show_support_window = [this](
                                    host::App&, std::string_view kind,
                                    const std::string& owner) -> std::expected<void, std::string> {
      m_hooks.push_back("support " + std::string(kind) + " " + owner);
      return {};
    };
    hooks.quit_app = [this](host::App&) { m_hooks.push_back("quit"); };
    hooks.confirm_reset = [this](host::App&) { m_hooks.push_back("reset"); };
    // The hooks capture this, so their calls land in this fixture's m_hooks.
    FakeHost& host = make_host(std::move(hooks));
    for (const char* label : {"editor-0", "editor-1"}) {
      host::WindowOptions o;
      o.label = label;
      o.title = "Ornel PDF";
      EXPECT_TRUE(host.create_window(o).has_value());
      host.fake_window(label)->set_url("https://pdf.ornel.it/editor");
      // Close requests are counted; the windows stay for the next command.
      host.fake_window(label)->add_event_handler([](host::Window&, host::WindowEvent& e) {
        if (auto* close = std::get_if<host::CloseRequestedEvent>(&e)) close->prevent = true;
      });
    }
    // A real file, so the local recent entry exists when it is opened; one test deletes it.
    m_file = m_dir / "docs" / "alpha.pdf";
    std::filesystem::create_directories(m_file.parent_path());
    std::ofstream(m_file) << "%PDF-1.4";
    **host.state<Recents>()->list.lock() = {
        {RecentKind::Local, m_file.string(), "alpha.pdf"},
        {RecentKind::Ornel, "doc-42", "Cloud"},
    };
    // Rebuilds the bars after the recents are set, so both recent entries appear in the menus.
    rebuild_menus(host);
    return host;
  }

  // What one command did: its effects, each a short word.
  std::vector<std::string> effects_of(FakeHost& host, std::string_view id) {
    // Counts taken before the command, so only its new effects are reported.
    FakeWindow* w = host.fake_window("editor-0");
    const std::size_t scripts = w->scripts().size();
    const std::size_t editing = w->editing_commands().size();
    const std::size_t dialogs = host.shown_dialogs().size();
    const int closes = w->close_requests();
    const std::size_t hooks = m_hooks.size();
    host.fake_window("editor-1")->fail_operations("");
    (void)host.fake_window("editor-1")->minimize();
    handle_menu_command(host, "editor-0", id);
    // Runs work posted to the main thread, so deferred effects are counted too.
    host.run_pending();
    std::vector<std::string> out;
    // Each new script is classified by the first marker it matches, in this order.
    for (std::size_t i = scripts; i < w->scripts().size(); ++i) {
      const std::string& s = w->scripts()[i];
      if (s.find("ornel-desktop-command") != std::string::npos) {
        out.push_back("page");
      } else if (s.find("__ornelOpenFromPath") != std::string::npos) {
        out.push_back("open");
      } else if (s.find("__ornelNav") != std::string::npos) {
        out.push_back("nav");
      } else if (s.find("querySelectorAll('button')") != std::string::npos) {
        out.push_back("tab");
      } else if (s == "window.location.reload();") {
        out.push_back("reload");
      } else {
        out.push_back("script");
      }
    }
    if (w->editing_commands().size() > editing) out.push_back("edit");
    if (host.shown_dialogs().size() > dialogs) out.push_back("dialog");
    if (w->close_requests() > closes) out.push_back("close");
    if (m_hooks.size() > hooks) out.push_back("hook");
    if (!host.fake_window("editor-1")->is_minimized()) out.push_back("focus");
    return out;
  }

  std::vector<std::string> m_hooks;
  std::filesystem::path m_file;
};

TEST_F(MenuRouting, EveryItemOfTheBarRoutesSomewhere) {
  FakeHost& host = desktop();
  using V = std::vector<std::string>;
  const std::map<std::string, V> expected = {
      {"file.openLocal", {"dialog"}},
      {"file.openOrnel", {"page"}},
      {"file.openNew", {"dialog"}},
      {"file.recent.0", {"open"}},
      {"file.recent.1", {"page"}},
      {"file.save", {"page"}},
      {"file.saveAs", {"page"}},
      {"file.print", {"page"}},
      {"file.close", {"page"}},
      {"window.close", {"close"}},
      {"window.quit", {"hook"}},
      {"edit.undo", {"edit"}},
      {"edit.redo", {"edit"}},
      {"edit.cut", {"edit"}},
      {"edit.copy", {"edit"}},
      {"edit.paste", {"edit"}},
      {"edit.find", {"nav"}},
      {"tools.search", {"page"}},
      {"edit.preferences", {"hook"}},
      {"view.tab.home", {"tab", "page"}},
      {"view.tab.annota", {"tab", "page"}},
      {"view.tab.pagina", {"tab", "page"}},
      {"view.tab.inserisci", {"tab", "page"}},
      {"view.tab.sicurezza", {"tab", "page"}},
      {"view.tab.visualizza", {"tab", "page"}},
      {"view.tab.converti", {"tab", "page"}},
      {"view.tab.anonimizza", {"tab", "page"}},
      {"view.zoomIn", {"page"}},
      {"view.zoomOut", {"page"}},
      {"view.fitPage", {"page"}},
      {"view.fitWidth", {"page"}},
      {"view.goToPage", {"nav"}},
      {"view.back", {"nav"}},
      {"view.forward", {"nav"}},
      {"view.toggleLeftPane", {"page"}},
      {"view.toggleProperties", {"page"}},
      {"window.mcpConsole", {"hook"}},
      {"window.focus.editor-0", {}},  // the window itself: already in front
      {"window.focus.editor-1", {"focus"}},
      {"help.tutorials", {"hook"}},
      {"help.support.tecnica", {"hook"}},
      {"help.support.commerciale", {"hook"}},
      {"help.update", {"reload"}},
      {"help.about", {"hook"}},
  };
  std::vector<std::string> ids;
  collect_ids(host.fake_window("editor-0")->menu()->menus, ids);
  // Equal sizes plus every id found in the map means no bar id is unexpected and no expected entry
  // goes untested.
  ASSERT_EQ(ids.size(), expected.size());
  // Commands run in bar order on one host, so the hook log below follows that order.
  for (const std::string& id : ids) {
    const auto it = expected.find(id);
    ASSERT_NE(it, expected.end()) << id;
    EXPECT_EQ(effects_of(host, id), it->second) << id;
  }
  // Support and about receive the label of the window that sent the command.
  EXPECT_EQ(m_hooks, (V{"quit", "preferences", "console", "tutorials", "support tecnica editor-0",
                        "support commerciale editor-0", "about editor-0"}));
  // The editing items run their own command; ornel documents open in the page.
  EXPECT_EQ(host.fake_window("editor-0")->editing_commands(),
            (V{"Undo", "Redo", "Cut", "Copy", "Paste"}));
  const auto& scripts = host.fake_window("editor-0")->scripts();
  // The RecentKind::Ornel entry is sent to the page as file.openOrnel together with its id.
  EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
    return s.find("\"file.openOrnel:doc-42\"") != std::string::npos;
  }));
}

TEST_F(MenuRouting, SignedOutWindowsIgnoreOpenCommands) {
  FakeHost& host = desktop();
  // While signed_in is unset, the four open commands each have an effect.
  for (const char* id : {"file.openLocal", "file.openNew", "file.openOrnel", "file.recent.0"})
    EXPECT_FALSE(effects_of(host, id).empty()) << id << " runs while the flag is not set";
  (**host.state<Menus>()->windows.lock())["editor-0"].signed_in = false;
  // signed_in set to false suppresses the open commands, while other page commands such as save
  // still run.
  for (const char* id : {"file.openLocal", "file.openNew", "file.openOrnel", "file.recent.0"})
    EXPECT_TRUE(effects_of(host, id).empty()) << id;
  EXPECT_EQ(effects_of(host, "file.save"), std::vector<std::string>{"page"});
}

TEST_F(MenuRouting, PageHandledIdsGoToThePageExceptTheEditingOnes) {
  FakeHost& host = desktop();
  **host.state<HandledCommands>()->ids.lock() = {"view.goToPage", "edit.copy", "help.about"};
  // Ids in HandledCommands go to the page instead of navigating or calling a hook; editing
  // commands keep their native route.
  EXPECT_EQ(effects_of(host, "view.goToPage"), std::vector<std::string>{"page"});
  EXPECT_EQ(effects_of(host, "help.about"), std::vector<std::string>{"page"});
  EXPECT_EQ(effects_of(host, "edit.copy"), std::vector<std::string>{"edit"});
  **host.state<HandledCommands>()->ids.lock() = {};
  // With the set emptied, go to page navigates again, using a prompt script built from the UI
  // language texts.
  EXPECT_EQ(effects_of(host, "view.goToPage"), std::vector<std::string>{"nav"});
  // The prompt carries the texts of the UI language, keys sorted.
  const std::string& prompt = host.fake_window("editor-0")->scripts().back();
  EXPECT_EQ(prompt, navigation_script("prompt(" + go_to_page_texts(ui_language()) + ")"));
  // Keys come out sorted, and {n} stays a literal placeholder in the label.
  EXPECT_EQ(
      go_to_page_texts(kEnglish),
      R"j({"cancel":"Cancel","label":"Page number (1–{n})","ok":"Go","title":"Go to page"})j");
}

TEST_F(MenuRouting, RecentIndexesAndTabs) {
  struct Case {
    std::string_view id;
    std::optional<std::size_t> index;
  };
  // recent_index accepts decimal digits with at most one leading +. Empty, a bare +, a minus sign,
  // trailing letters, a double + and values too large for size_t all give none.
  const Case cases[] = {
      {"file.recent.0", 0},
      {"file.recent.+1", 1},
      {"file.recent.12", 12},
      {"file.recent.", {}},
      {"file.recent.+", {}},
      {"file.recent.-1", {}},
      {"file.recent.1a", {}},
      {"file.recent.++1", {}},
      {"file.recent.99999999999999999999999", {}},
      {"file.recent.empty", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(recent_index(c.id), c.index) << c.id;

  // The tab script compares button text with the upper-cased French label of the tab.
  const auto tab = tab_click_script("view.tab.sicurezza", kFrench);
  ASSERT_TRUE(tab.has_value());
  EXPECT_NE(tab->find("var wanted=\"Sécurité\".toUpperCase();"), std::string::npos) << *tab;
  // An unknown tab id gets no script.
  EXPECT_FALSE(tab_click_script("view.tab.nessuna", kFrench).has_value());

  FakeHost& host = desktop();
  // An unknown tab still reaches the page as a command, just without the tab script.
  EXPECT_EQ(effects_of(host, "view.tab.nessuna"), std::vector<std::string>{"page"});
  // Index 2 is past the two recents. Malformed suffixes and window.focus. without a label do
  // nothing.
  for (const char* id : {"file.recent.-1", "file.recent.2", "file.recent.", "window.focus."})
    EXPECT_TRUE(effects_of(host, id).empty()) << id;
  // +1 parses to index 1, the RecentKind::Ornel entry, which is sent to the page.
  EXPECT_EQ(effects_of(host, "file.recent.+1"), std::vector<std::string>{"page"});
  // file.recent.empty is not a valid index, yet it still reaches the page as a command.
  EXPECT_EQ(effects_of(host, "file.recent.empty"), std::vector<std::string>{"page"});
}

TEST_F(MenuRouting, AMissingRecentFileLeavesTheListTheFileAndTheBarsThenWarnsOnce) {
  FakeHost& host = desktop();
  std::filesystem::remove(m_file);
  // Opening a missing file produces only a warning dialog, with no open script.
  EXPECT_EQ(effects_of(host, "file.recent.0"), std::vector<std::string>{"dialog"});
  // The missing entry is dropped from memory and from the saved file, leaving the other entry
  // alone at index 0.
  const auto list = **host.state<Recents>()->list.lock();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "doc-42");
  EXPECT_EQ(load_recents(data_dir() / "recenti.json"), list);
  // Both windows' bars are rebuilt with one recent entry.
  for (const char* label : {"editor-0", "editor-1"}) {
    const auto bar = host.fake_window(label)->menu();
    EXPECT_NE(find_menu_entry(bar->menus, "file.recent.0"), nullptr);
    EXPECT_EQ(find_menu_entry(bar->menus, "file.recent.1"), nullptr) << label;
  }
  const auto dialogs = host.shown_dialogs();
  ASSERT_EQ(dialogs.back().kind, FakeDialog::Kind::Message);
  EXPECT_EQ(dialogs.back().message.kind, host::MessageKind::Warning);
  EXPECT_NE(dialogs.back().message.message.find(m_file.string()), std::string::npos);
  // The warning texts come from missing_recent_text in the requested language.
  EXPECT_EQ(missing_recent_text("/x.pdf", kEnglish).title, "Document no longer available");
}

TEST_F(MenuRouting, ReportedEditorBuildOfAWindow) {
  FakeHost& host = desktop();
  Updates* updates = host.state<Updates>();
  (*updates->data.lock())->window_builds["editor-1"] = "b-7";
  // Reads the window_builds entry for the label; an unknown label or a null Updates gives nullopt.
  EXPECT_EQ(reported_editor_build(updates, "editor-1"), "b-7");
  EXPECT_EQ(reported_editor_build(updates, "editor-0"), std::nullopt);
  EXPECT_EQ(reported_editor_build(nullptr, "editor-1"), std::nullopt);
}

TEST_F(MenuRouting, EmptyHooksAreLoggedAndOtherThreadsArePostedToTheMainThread) {
  // The default hooks are empty, so the two commands below only log their unavailability under the
  // item tag.
  FakeHost& host = make_host();
  host::WindowOptions o;
  o.label = "editor-0";
  ASSERT_TRUE(host.create_window(o).has_value());
  ::testing::internal::CaptureStderr();
  handle_menu_command(host, "editor-0", "help.tutorials");
  handle_menu_command(host, "editor-0", "window.quit");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[ornel-desktop] voce di menu help.tutorials: finestra tutorial non "
                     "disponibile\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[ornel-desktop] voce di menu window.quit: uscita non disponibile\n"),
            std::string::npos);

  // Called from another thread, the command is posted rather than run, so nothing happens until
  // run_pending on this thread.
  std::thread worker([&host] { handle_menu_command(host, "editor-0", "edit.paste"); });
  worker.join();
  EXPECT_TRUE(host.fake_window("editor-0")->editing_commands().empty());
  host.run_pending();
  EXPECT_EQ(host.fake_window("editor-0")->editing_commands(), std::vector<std::string>{"Paste"});
}

}  // namespace
}  // namespace ornel
