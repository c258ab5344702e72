/*
 * Tests for the preferences commands, invoked from a "preferences" window: the received-PDF
 * switches and watched folders, the folder picker, opening the latest received PDF, recent
 * documents, the shell switches and layout reset. The fixture writes a user-dirs file, so the
 * default watched folder is the known kDownloads path. host() builds a table holding only the
 * received commands and counts menu rebuilds through a hook. The tests show that each switch is
 * first written to its preferences file and then applied to the ReceivedPdfs state. When the write
 * fails, nothing is applied.
 */
#include "commands/received_commands.h"

#include <gtest/gtest.h>

#include "shell/documents.h"
#include "shell/received_prefs.h"
#include "shell/run_events.h"
#include "shell/settings.h"
#include "ui/tray.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel::commands {
namespace {

using host::IpcResult;
using testing::FakeHost;

constexpr const char* kDownloads = "/srv/u/Scaricati";

class ReceivedCommands : public testing::DesktopTest {
 protected:
  ReceivedCommands() {
    // The line is in user-dirs format; the download folder it names becomes the default entry of
    // ReceivedPdfs.folders while the stored list is unset.
    m_dir.write("config/user-dirs.dirs", std::string("XDG_DOWNLOAD_DIR=\"") + kDownloads + "\"\n");
  }

  FakeHost& host() {
    auto table = std::make_shared<CommandTable>();
    EXPECT_TRUE(table->add_rows(received_commands()));
    host::AppBuilder builder;
    builder.invoke_handler(make_invoke_handler(table));
    DesktopHooks hooks;
    // Counts rebuild requests instead of building menus, since this host has no menu states;
    // clearing recents is expected to cause exactly one.
    hooks.rebuild_menus = [this](host::App&) { ++m_rebuilds; };
    FakeHost& h = make_host(std::move(hooks), std::move(builder));
    host::WindowOptions o;
    o.label = "preferences";
    o.url = "ornel://localhost/preferenze";
    // Every call comes from this window, and dialogs shown by a command are parented to it.
    EXPECT_TRUE(h.create_window(o).has_value());
    return h;
  }
  IpcResult call(FakeHost& h, std::string command, Json args = Json::object()) {
    return h.invoke("preferences", std::move(command), std::move(args));
  }
  // Answers the folder picker once the command has shown it.
  void answer_picker(FakeHost& h, std::optional<fs::path> path) {
    // The picker is shown while invoke is still running, so answering runs as posted main-loop
    // work. Until a dialog is pending, the task posts itself again through the m_answer member;
    // once one is pending, it answers it with the captured path.
    m_answer = [this, &h, path] {
      if (h.dialogs().empty()) {
        h.post_to_main([this] { m_answer(); });
        return;
      }
      h.answer_path(path);
    };
    h.post_to_main([this] { m_answer(); });
  }
  fs::path prefs_file() const { return data_dir() / "ricevuti.json"; }
  ReceivedPrefs stored() const { return read_received_prefs(prefs_file()); }

  int m_rebuilds = 0;
  std::function<void()> m_answer;
};

TEST_F(ReceivedCommands, SwitchesAreWrittenThenApplied) {
  FakeHost& h = host();
  EXPECT_EQ(call(h, "set_received_background", {{"enabled", false}}), reply());
  // The first field is the notify switch, the second the background switch and the third the
  // folder list; nullopt keeps the default folder.
  EXPECT_EQ(stored(), (ReceivedPrefs{true, false, std::nullopt}));
  auto* received = h.state<ReceivedPdfs>();
  EXPECT_FALSE(received->background.load());
  EXPECT_EQ(**received->folders.lock(), std::vector<fs::path>{kDownloads});
  EXPECT_EQ(call(h, "set_received_pdf_notify", {{"enabled", false}}), reply());
  EXPECT_EQ(stored(), (ReceivedPrefs{false, false, std::nullopt}));
  EXPECT_FALSE(received->notify.load());
  // With both switches off, once pending work has run, no tray icon exists.
  h.run_pending();
  EXPECT_EQ(h.fake_tray(kTrayId), nullptr);

  // Both on again: the icon appears.
  call(h, "set_received_pdf_notify", {{"enabled", true}});
  // Turning both switches back on creates the tray icon again, and it is visible.
  call(h, "set_received_background", {{"enabled", true}});
  h.run_pending();
  ASSERT_NE(h.fake_tray(kTrayId), nullptr);
  EXPECT_TRUE(h.fake_tray(kTrayId)->visible());
}

TEST_F(ReceivedCommands, ArgumentAndWriteErrors) {
  FakeHost& h = host();
  EXPECT_EQ(call(h, "set_received_pdf_notify").error(),
            "invalid args `enabled` for command `set_received_pdf_notify`: command "
            "set_received_pdf_notify "
            "missing required key enabled");
  EXPECT_EQ(
      call(h, "set_received_background", {{"enabled", "yes"}}).error(),
      "invalid args `enabled` for command `set_received_background`: invalid type: string \"yes\", "
      "expected a boolean");
  EXPECT_EQ(
      call(h, "received_remove_folder", {{"folder", 3}}).error(),
      "invalid args `folder` for command `received_remove_folder`: invalid type: integer `3`, "
      "expected a string");
  // The file cannot be written: nothing is applied.
  std::filesystem::create_directories(prefs_file() / "x");
  // A file inside a directory at the preferences path makes that path a directory, so the write
  // fails. The error is prefixed "scrittura ricevuti: " and the background flag stays true.
  const auto failed = call(h, "set_received_background", {{"enabled", false}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("scrittura ricevuti: ")) << failed.error();
  EXPECT_TRUE(h.state<ReceivedPdfs>()->background.load());
}

TEST_F(ReceivedCommands, RemovingFoldersTurnsTheDefaultIntoAList) {
  FakeHost& h = host();
  // Removing a folder that is not watched still turns the unset default into an explicit list
  // holding kDownloads.
  call(h, "received_remove_folder", {{"folder", "/not/there"}});
  EXPECT_EQ(stored().folders, std::optional<std::vector<fs::path>>({kDownloads}));
  // The trailing slash still matches kDownloads. The result is an explicit empty list, written as
  // "folders": [] and so kept apart from the unset default.
  call(h, "received_remove_folder", {{"folder", std::string(kDownloads) + "/"}});
  EXPECT_EQ(stored().folders, std::optional<std::vector<fs::path>>(std::vector<fs::path>{}));
  EXPECT_TRUE(h.state<ReceivedPdfs>()->folders.lock().value()->empty());
  EXPECT_NE(testing::TempDir::read(prefs_file()).find("\"folders\": []"), std::string::npos);
}

TEST_F(ReceivedCommands, AddingAFolderThroughThePicker) {
  FakeHost& h = host();
  // Cancelled: false, nothing written.
  answer_picker(h, std::nullopt);
  // A cancelled picker answers false and writes no file; the dialog shown was a folder picker
  // owned by "preferences".
  const IpcResult answer = call(h, "received_add_folder");
  EXPECT_EQ(answer, reply(false));
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
  ASSERT_FALSE(h.shown_dialogs().empty());
  EXPECT_EQ(h.shown_dialogs().back().kind, testing::FakeDialog::Kind::Folder);
  EXPECT_EQ(h.shown_dialogs().back().file.parent, std::optional<std::string>("preferences"));

  // The first added folder comes after the default one; adding it again changes nothing.
  for (int round = 0; round < 2; ++round) {
    // Both rounds add the same folder: the first appends it after the default, and the second
    // leaves the two-entry list unchanged.
    answer_picker(h, std::filesystem::path("/home/u/arrivi"));
    EXPECT_EQ(call(h, "received_add_folder"), reply(true));
    EXPECT_EQ(stored().folders,
              std::optional<std::vector<fs::path>>({kDownloads, "/home/u/arrivi"}));
  }
  EXPECT_EQ(**h.state<ReceivedPdfs>()->folders.lock(),
            (std::vector<fs::path>{kDownloads, "/home/u/arrivi"}));
}

TEST_F(ReceivedCommands, OpeningTheLatestReceivedPdf) {
  FakeHost& h = host();
  // With no latest PDF recorded the command fails. After one is set, a new document window opens
  // whose Documents entry holds that path.
  EXPECT_EQ(call(h, "open_received_pdf").error(), "nessun PDF ricevuto");
  const auto pdf = m_dir.write("in/arrivato.pdf", "%PDF-1.7 x");
  **h.state<ReceivedPdfs>()->latest.lock() = pdf;
  EXPECT_EQ(call(h, "open_received_pdf"), reply());
  // The window is created after the reply, so the loop runs until a second label appears.
  ASSERT_TRUE(h.run_until([&] { return h.created_labels().size() == 2; }));
  const std::string label = h.created_labels()[1];
  EXPECT_EQ(document_entry(*h.state<Documents>(), label)->path, pdf);
  ASSERT_TRUE(wait_navigated(label));
  // It stays the latest: asked again, the window that holds it comes forward.
  EXPECT_EQ(call(h, "open_received_pdf"), reply());
  h.run_pending();
  EXPECT_EQ(h.created_labels().size(), 2u);
}

TEST_F(ReceivedCommands, RecentListAndTheShellSwitches) {
  FakeHost& h = host();
  **h.state<Recents>()->list.lock() = {recent_from_path("/d/a.pdf")};
  // Clearing empties the state, writes "[]" to recenti.json and asks for one menu rebuild.
  EXPECT_EQ(call(h, "clear_recent_documents"), reply());
  EXPECT_TRUE(h.state<Recents>()->list.lock().value()->empty());
  EXPECT_EQ(testing::TempDir::read(data_dir() / "recenti.json"), "[]");
  EXPECT_EQ(m_rebuilds, 1);

  EXPECT_EQ(call(h, "set_check_updates", {{"enabled", false}}), reply());
  // ShellPrefs is ordered check-updates then remember-layout, as the two expectations show.
  EXPECT_EQ(read_shell_prefs(data_dir() / "impostazioni.json"), (ShellPrefs{false, true}));
  EXPECT_EQ(call(h, "set_remember_layout", {{"enabled", false}}), reply());
  EXPECT_EQ(read_shell_prefs(data_dir() / "impostazioni.json"), (ShellPrefs{false, false}));

  // Resetting succeeds with no files present. With files present it deletes the panels and window
  // files but keeps vista.json; the written files land in data_dir(), which is the identifier
  // folder under config.
  EXPECT_EQ(call(h, "reset_layout"), reply());  // neither file there
  m_dir.write("config/" + app_context().identifier + "/pannelli.json", "{}");
  m_dir.write("config/" + app_context().identifier + "/finestra.json", "{}");
  m_dir.write("config/" + app_context().identifier + "/vista.json", "{}");
  EXPECT_EQ(call(h, "reset_layout"), reply());
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "pannelli.json"));
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "finestra.json"));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "vista.json"));
}

}  // namespace
}  // namespace ornel::commands
