/*
 * Tests `setup_desktop` on a `FakeHost`: the window a first start opens, how setup fails, when a
 * startup task keeps running, loading recents and the editor language choice, and later starts.
 * `start` builds an app whose setup step calls `setup_desktop` with the given arguments. It also
 * installs the real single-instance handler, and stores the start result in `m_started`, so each
 * test can inspect created windows and state afterwards. Later starts are delivered through
 * `FakeHost::second_instance`. They are only handled when the main loop runs, which is why the
 * tests pump it with `run_until` or `run_pending`.
 */
#include "shell/desktop_setup.h"

#include <gtest/gtest.h>

#include "core/language.h"
#include "shell/documents.h"
#include "shell/editor_rules.h"
#include "shell/editor_window.h"
#include "shell/recents.h"
#include "shell/window_start.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::DesktopTest;
using testing::FakeHost;

class DesktopSetupTest : public DesktopTest {
 protected:
  // `startup_task` is passed straight to `setup_desktop`. The hooks replace the default ones that
  // `make_host` registers.
  FakeHost& start(std::vector<std::string> args, bool startup_task = false,
                  DesktopHooks hooks = {}) {
    host::AppBuilder builder;
    builder.single_instance(second_instance_handler());
    builder.setup([this, args, startup_task](host::App& app) {
      return setup_desktop(app, startup_task, args);
    });
    FakeHost& host = make_host(std::move(hooks), std::move(builder));
    m_started = host.start();
    return host;
  }
  std::expected<void, std::string> m_started;
};

TEST_F(DesktopSetupTest, FirstStartOpensTheFirstPdfOfItsCommandLine) {
  const auto pdf = m_dir.write("b.pdf", "%PDF-b");
  m_dir.write("a.txt", "x");
  FakeHost& host = start({"ornel-desktop", "-x", (m_dir / "missing.pdf").string(),
                          (m_dir / "a.txt").string(), pdf.string()});
  ASSERT_TRUE(m_started.has_value()) << m_started.error();
  ASSERT_EQ(host.created_labels().size(), 1u);
  const std::string label = host.created_labels()[0];
  EXPECT_EQ(document_entry(*host.state<Documents>(), label)->path, pdf);
  // The offline-copy marker lives inside the app's data folder, which the fixture redirects
  // through `XDG_CONFIG_HOME`.
  EXPECT_EQ(offline_copy_marker_path(), data_dir() / "editor-offline-sw");
  // The start thread must still navigate the new window; creating the window alone is not enough.
  ASSERT_TRUE(wait_navigated(label));
}

TEST_F(DesktopSetupTest, AFailingCommandLineFailsTheSetup) {
  FakeHost& host = start({"ornel-desktop", "--about"});
  // The about action fails on the fake host. Its message comes back with the host's setup prefix,
  // and no window is created.
  EXPECT_EQ(m_started.error(), "Failed to setup app: finestra informazioni non disponibile");
  EXPECT_TRUE(host.created_labels().empty());
}

TEST_F(DesktopSetupTest, StartupTaskStaysOnlyForBackgroundMode) {
  {
    // With the default settings, a startup task stays running in the background without opening a
    // window.
    FakeHost& host = start({"ornel-desktop"}, true);
    EXPECT_FALSE(host.exited());  // notify and background are on by default
    EXPECT_TRUE(host.created_labels().empty());
  }
  DesktopHooks hooks;
  // The hook replaces the received-PDFs start and switches background mode off, so the startup
  // task then exits with code 0.
  hooks.start_received_pdfs = [](host::App& app) {
    app.state<ReceivedPdfs>()->background.store(false);
  };
  FakeHost& host = start({"ornel-desktop"}, true, hooks);
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_TRUE(host.created_labels().empty());
}

TEST_F(DesktopSetupTest, RecentsAreLoadedAndTheFileIsLeftAlone) {
  std::vector<RecentDocument> list;
  const auto kept = m_dir.write("kept.pdf", "%PDF-");
  list.push_back({RecentKind::Local, (m_dir / "deleted.pdf").string(), "deleted.pdf"});
  list.push_back({RecentKind::Local, kept.string(), "kept.pdf"});
  // Twelve entries in all: two local files followed by ten remote ones.
  for (int i = 0; i < 10; ++i) list.push_back({RecentKind::Ornel, "id" + std::to_string(i), "n"});
  ASSERT_TRUE(write_recents(data_dir() / "recenti.json", list).has_value());
  const std::string before = testing::TempDir::read(data_dir() / "recenti.json");

  FakeHost& host = start({"ornel-desktop", "--print"}, true);
  const auto loaded = **host.state<Recents>()->list.lock();
  // Only the first ten entries are kept. Dropping the deleted file leaves nine, with `kept.pdf`
  // first. The file on disk stays byte-for-byte the same.
  ASSERT_EQ(loaded.size(), 9u);  // the first 10, of which one file is gone
  EXPECT_EQ(loaded[0].id, kept.string());
  EXPECT_EQ(testing::TempDir::read(data_dir() / "recenti.json"), before);
}

TEST_F(DesktopSetupTest, EditorLanguageChoiceIsRead) {
  m_dir.write("config/" + app_context().identifier + "/lingua-editor.txt", "de\n");
  start({"ornel-desktop"}, true);
  // A language code is stored as its index plus one, and "auto" gives 0. The trailing newline in
  // the file is ignored.
  EXPECT_EQ(editor_language_choice(), kGerman + 1);
  m_dir.write("config/" + app_context().identifier + "/lingua-editor.txt", "auto");
  start({"ornel-desktop"}, true);
  EXPECT_EQ(editor_language_choice(), 0);
}

TEST_F(DesktopSetupTest, LaterStartsAreHandledOneTurnEachWithTheirOwnFolder) {
  FakeHost& host = start({"ornel-desktop"});
  ASSERT_TRUE(m_started.has_value());
  ASSERT_EQ(host.created_labels().size(), 1u);
  const std::string first = host.created_labels()[0];
  ASSERT_TRUE(wait_navigated(first));

  m_dir.write("elsewhere/rel.pdf", "%PDF-rel");
  m_dir.write("elsewhere/two.pdf", "%PDF-two");
  // Each later start brings its own working folder, and its relative `rel.pdf` is resolved against
  // that folder.
  host.second_instance({"ornel-desktop", "rel.pdf"}, (m_dir / "elsewhere").string());
  host.second_instance({"ornel-desktop", "two.pdf"}, (m_dir / "elsewhere").string());
  // Windows for later starts are only created once the main loop turns.
  EXPECT_EQ(host.created_labels().size(), 1u);  // nothing before the main loop turns
  host.run_until([&] { return host.created_labels().size() == 3; });
  ASSERT_EQ(host.created_labels().size(), 3u);
  const auto& labels = host.created_labels();
  EXPECT_EQ(document_entry(*host.state<Documents>(), labels[1])->path,
            m_dir / "elsewhere" / "rel.pdf");
  EXPECT_EQ(document_entry(*host.state<Documents>(), labels[2])->path,
            m_dir / "elsewhere" / "two.pdf");
  ASSERT_TRUE(wait_navigated(labels[1]) && wait_navigated(labels[2]));

  // A file that a window already holds brings that window forward.
  host.second_instance({"ornel-desktop", (m_dir / "elsewhere" / "rel.pdf").string()}, "/");
  host.run_pending();
  EXPECT_EQ(host.created_labels().size(), 3u);
}

TEST_F(DesktopSetupTest, EditorLinkBringsTheEditorForward) {
  FakeHost& host = start({"ornel-desktop", "https://pdf.ornel.it/editor/?x=1"});
  ASSERT_TRUE(m_started.has_value());
  // No editor window was open, so the editor link creates one.
  ASSERT_EQ(host.created_labels().size(), 1u);  // none was open: one is made
  const std::string label = host.created_labels()[0];
  ASSERT_TRUE(wait_navigated(label));
  // A second editor link reuses that window rather than creating another.
  host.second_instance({"ornel-desktop", "ornel-pdf:/editor"});
  host.run_pending();
  EXPECT_EQ(host.created_labels().size(), 1u);
}

TEST_F(DesktopSetupTest, CurrentDocumentOfTheCurrentWindow) {
  FakeHost& host = start({"ornel-desktop"}, true);
  // With no windows at all, there is no current document.
  EXPECT_EQ(current_document(host), std::nullopt);
  host::WindowOptions o;
  o.label = "editor-3";
  // The title carries a prefix and the assistant suffix for the UI language. The test below
  // expects the name to be taken from between them.
  o.title = "Ornel PDF - Contratto.pdf" + std::string(assistant_title_suffix(ui_language()));
  ASSERT_TRUE(host.create_window(o).has_value());
  // A title alone is not enough: the window's menu state must report a document.
  EXPECT_EQ(current_document(host), std::nullopt);  // the page reports no document
  (**host.state<Menus>()->windows.lock())["editor-3"].has_document = true;
  const auto doc = current_document(host);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->label, "editor-3");
  // Without a loaded path, the document has a name taken from the title but no path.
  EXPECT_EQ(doc->path, std::nullopt);
  EXPECT_EQ(doc->name, "Contratto.pdf");

  (**host.state<Documents>()->windows.lock())["editor-3"].loaded_path = "/x/Fattura.pdf";
  // A loaded path overrides the title for both the name and the path.
  EXPECT_EQ(current_document(host)->name, "Fattura.pdf");
  EXPECT_EQ(current_document(host)->path, "/x/Fattura.pdf");
}

TEST_F(DesktopSetupTest, MenuEventsGoToTheFocusedWindowElseTheLast) {
  std::vector<std::string> routed;
  DesktopHooks hooks;
  hooks.handle_menu_command = [&](host::App&, const std::string& label, std::string_view id) {
    routed.push_back(label + " " + std::string(id));
  };
  FakeHost& host = start({"ornel-desktop"}, true, hooks);
  for (const char* label : {"editor-2", "editor-10", "preferences"}) {
    host::WindowOptions o;
    o.label = label;
    ASSERT_TRUE(host.create_window(o).has_value());
  }
  // No window has focus yet, so the event goes to `editor-10` rather than to `editor-2`, where it
  // was clicked, or to the preferences window.
  host.click_menu("editor-2", "file.save");
  (void)host.fake_window("editor-2")->focus();
  // Once `editor-2` has focus, it receives the event even though `editor-10` was clicked.
  host.click_menu("editor-10", "view.zoomIn");
  EXPECT_EQ(routed, (std::vector<std::string>{"editor-10 file.save", "editor-2 view.zoomIn"}));
}

}  // namespace
}  // namespace ornel
