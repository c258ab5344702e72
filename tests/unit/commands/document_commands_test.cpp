/*
 * Tests the document commands through a command table wired into a fake host, each test calling
 * them as the page of a labelled editor window would. host_with_window builds that host and its
 * first window, and json unwraps a command's JSON answer. The tests cover the pending-open notice,
 * serving and saving only the calling window's current document, argument and opening errors, the
 * shell identity with its thumbnail log switch, the open dialog, and the editor retry.
 */
#include "commands/document_commands.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "shell/documents.h"
#include "shell/editor_frame.h"
#include "shell/editor_window.h"
#include "shell/window_start.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel::commands {
namespace {

using host::Bytes;
using host::IpcResult;
using testing::FakeHost;
using testing::TempDir;

class DocumentCommands : public testing::DesktopTest {
 protected:
  // Each call builds a fresh table holding only document_commands. The returned host is owned by
  // the fixture through make_host, and the window is created under the given label with the editor
  // URL.
  FakeHost& host_with_window(const std::string& label = "editor-0") {
    auto table = std::make_shared<CommandTable>();
    EXPECT_TRUE(table->add_rows(document_commands()));
    host::AppBuilder builder;
    builder.invoke_handler(make_invoke_handler(table));
    FakeHost& host = make_host({}, std::move(builder));
    host::WindowOptions o;
    o.label = label;
    o.url = editor_url();
    EXPECT_TRUE(host.create_window(o).has_value());
    return host;
  }
  // Precondition: the result holds a value, and that value is the Json alternative. A Bytes answer
  // throws std::bad_variant_access.
  static Json json(const IpcResult& r) { return std::get<Json>(*r); }
};

TEST_F(DocumentCommands, PendingNoticeAndBytesOfTheWindowsOwnDocument) {
  FakeHost& host = host_with_window();
  // Before anything is loaded there is no notice. A path never queued for this window is refused
  // even though the file exists.
  EXPECT_EQ(json(host.invoke("editor-0", "take_pending_open_path")), Json(nullptr));
  EXPECT_EQ(host.invoke("editor-0", "load_open_file", Json{{"path", "/etc/passwd"}}).error(),
            "file is not in the desktop open queue");

  const auto pdf = m_dir.write("docs/Contratto.pdf", "%PDF-1.7 contract");
  // The symlink gives a second spelling of the same folder, used below to reach the same file by
  // another path.
  std::filesystem::create_symlink(m_dir / "docs", m_dir / "alias");
  ASSERT_TRUE(load_path_into_window(host, "editor-0", pdf).has_value());
  // The size 17 is the byte count of "%PDF-1.7 contract": 8 for "%PDF-1.7", 1 for the space and 8
  // for "contract".
  const Json notice = {
      {"path", pdf.string()}, {"name", "Contratto.pdf"}, {"mime", "application/pdf"}, {"size", 17}};
  EXPECT_EQ(json(host.invoke("editor-0", "take_pending_open_path")), notice);
  // Taking the notice a second time returns it again, so reading it does not consume it.
  EXPECT_EQ(json(host.invoke("editor-0", "take_pending_open_path")), notice);

  // Another spelling of the same file is served, as raw bytes, and becomes the document that
  // saves must name exactly.
  const std::string other_spelling = (m_dir / "alias" / "Contratto.pdf").string();
  // The file is served through the symlinked spelling. From here on that spelling is the current
  // document, matched as text rather than as a resolved file.
  const auto bytes = host.invoke("editor-0", "load_open_file", Json{{"path", other_spelling}});
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  const Bytes& got = std::get<Bytes>(*bytes);
  EXPECT_EQ(std::string(got.begin(), got.end()), "%PDF-1.7 contract");
  const std::string data = base64_encode(std::string_view("%PDF-saved"));
  EXPECT_EQ(
      host.invoke("editor-0", "save_file_path", Json{{"path", pdf.string()}, {"base64", data}})
          .error(),
      "file is not the current desktop document");
  // The refused save left the bytes on disk as they were.
  EXPECT_EQ(TempDir::read(pdf), "%PDF-1.7 contract");
  ASSERT_TRUE(
      host.invoke("editor-0", "save_file_path", Json{{"path", other_spelling}, {"base64", data}})
          .has_value());
  EXPECT_EQ(TempDir::read(pdf), "%PDF-saved");

  // Another window never reaches this document.
  host::WindowOptions o;
  // The second window is opened without a URL, and it owns no document.
  o.label = "editor-1";
  ASSERT_TRUE(host.create_window(o).has_value());
  EXPECT_EQ(host.invoke("editor-1", "load_open_file", Json{{"path", pdf.string()}}).error(),
            "file is not in the desktop open queue");
  EXPECT_EQ(
      host.invoke("editor-1", "save_file_path", Json{{"path", pdf.string()}, {"base64", data}})
          .error(),
      "file is not the current desktop document");
}

TEST_F(DocumentCommands, ArgumentErrorsAndOpeningFailures) {
  FakeHost& host = host_with_window();
  // A missing key reports both the argument name and the command, in one fixed format.
  EXPECT_EQ(host.invoke("editor-0", "load_open_file", Json::object()).error(),
            "invalid args `path` for command `load_open_file`: command load_open_file missing "
            "required key path");
  EXPECT_EQ(host.invoke("editor-0", "set_thumbnail_logging", Json{{"enabled", "yes"}}).error(),
            "invalid args `enabled` for command `set_thumbnail_logging`: invalid type: string "
            "\"yes\", expected a boolean");
  const auto txt = m_dir.write("a.pdf.txt", "x");
  // Only the final extension counts: "a.pdf.txt" ends in .txt and is refused.
  EXPECT_EQ(host.invoke("editor-0", "open_file_path", Json{{"path", txt.string()}}).error(),
            "not a pdf");
  // A .pdf path that does not exist fails with the path in the message.
  EXPECT_EQ(host.invoke("editor-0", "open_file_path", Json{{"path", "/nope/b.pdf"}}).error(),
            "file not found: /nope/b.pdf");
  const auto pdf = m_dir.write("b.pdf", "%PDF-b");
  // Success answers null and records the file as editor-0's document entry.
  EXPECT_EQ(json(host.invoke("editor-0", "open_file_path", Json{{"path", pdf.string()}})),
            Json(nullptr));
  EXPECT_EQ(document_entry(*host.state<Documents>(), "editor-0")->path, pdf);
}

TEST_F(DocumentCommands, ShellIdentityAndTheThumbnailLogSwitch) {
  FakeHost& host = host_with_window();
  const Json identity = json(host.invoke("editor-0", "is_desktop_shell"));
  EXPECT_EQ(identity["shell"], "ornel-desktop");
  EXPECT_EQ(identity["platform"], "windows");
  EXPECT_EQ(identity["editor_url"], editor_url());
  EXPECT_EQ(identity["settings"]["thumbnail_logging"]["enabled"], false);
  EXPECT_EQ(identity["settings"]["thumbnail_logging"]["supported"], true);

  const Json on = json(host.invoke("editor-0", "set_thumbnail_logging", Json{{"enabled", true}}));
  EXPECT_EQ(on["enabled"], true);
  // The log path is built from the TMPDIR environment variable, so this line expects TMPDIR to be
  // set.
  EXPECT_EQ(on["log_path"],
            (std::filesystem::path(std::getenv("TMPDIR")) / "ornel-thumb.log").string());
  // The switch is visible outside the command too, through read_thumbnail_logging.
  EXPECT_TRUE(read_thumbnail_logging().on);
  EXPECT_EQ(json(host.invoke("editor-0", "get_thumbnail_logging"))["enabled"], true);
}

TEST_F(DocumentCommands, OpenDialogAnswersAtOnceAndOpensTheChoiceInTheCallingWindow) {
  FakeHost& host = host_with_window();
  // The command answers null at once, while the dialog stays open in the fake host until it is
  // answered.
  EXPECT_EQ(json(host.invoke("editor-0", "open_pdf_dialog")), Json(nullptr));
  ASSERT_EQ(host.dialogs().size(), 1u);
  EXPECT_EQ(host.dialogs().front().file.title, "Apri un documento PDF");
  ASSERT_EQ(host.dialogs().front().file.filters.size(), 1u);
  EXPECT_EQ(host.dialogs().front().file.filters[0].name, "Documenti PDF");
  const auto pdf = m_dir.write("chosen.pdf", "%PDF-c");
  host.answer_paths(std::vector<std::filesystem::path>{pdf});
  // Answering with a path and running the pending tasks opens that file in the window that asked.
  host.run_pending();
  EXPECT_EQ(document_entry(*host.state<Documents>(), "editor-0")->path, pdf);
}

TEST_F(DocumentCommands, RetryNavigatesTheCallingWindowOnlyWhenTheEditorAnswers) {
  FakeHost& host = host_with_window();
  ::setenv("ORNEL_OFFLINE_TEST", "", 1);
  // With ORNEL_OFFLINE_TEST set, even to an empty value, retry answers false and the window is not
  // navigated.
  EXPECT_EQ(json(host.invoke("editor-0", "retry_editor")), Json(false));
  EXPECT_TRUE(host.fake_window("editor-0")->navigations().empty());
  ::unsetenv("ORNEL_OFFLINE_TEST");
  // With the variable removed, the retry answers true and navigates editor-0 exactly once, to the
  // editor URL.
  EXPECT_EQ(json(host.invoke("editor-0", "retry_editor")), Json(true));
  EXPECT_EQ(host.fake_window("editor-0")->navigations(), std::vector<std::string>{editor_url()});
}

}  // namespace
}  // namespace ornel::commands
