/*
 * Tests the dispatcher and link command families against a FakeHost built by DesktopTest.
 * host_with registers both families, adds the dialog plugin, and opens one window per label wired
 * to the editor window event handler. Each test then invokes commands by window label and checks
 * the replies, the errors and the shared state objects the commands read or change. DesktopHooks
 * let tests count menu rebuilds, connectivity checks and reset confirmations.
 */
#include "commands/dispatcher_commands.h"

#include <gtest/gtest.h>

#include "commands/link_commands.h"
#include "core/base64.h"
#include "shell/connectivity.h"
#include "shell/downloads.h"
#include "shell/editor_window.h"
#include "shell/tutorials_notice.h"
#include "shell/window_start.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel::commands {
namespace {

using host::IpcResult;
using testing::FakeHost;
using testing::TempDir;

class DispatcherCommands : public testing::DesktopTest {
 protected:
  // The returned reference comes from make_host. Each window handler captures it by reference and
  // its own label by value, so the handlers rely on the host outliving its windows.
  FakeHost& host_with(const std::vector<std::string>& labels, DesktopHooks hooks = {}) {
    auto table = std::make_shared<CommandTable>();
    EXPECT_TRUE(table->add_rows(dispatcher_commands()));
    EXPECT_TRUE(table->add_rows(link_commands()));
    host::AppBuilder builder;
    builder.invoke_handler(make_invoke_handler(table)).dialog_plugin();
    FakeHost& host = make_host(std::move(hooks), std::move(builder));
    for (const std::string& label : labels) {
      host::WindowOptions o;
      o.label = label;
      o.handlers.push_back([&host, label](host::Window& w, host::WindowEvent& e) {
        on_editor_window_event(host, label, w, e);
      });
      EXPECT_TRUE(host.create_window(o).has_value());
    }
    return host;
  }
  // Unwraps a JSON reply; use it only on calls expected to succeed with JSON.
  static Json json(const IpcResult& r) { return std::get<Json>(*r); }
  // The user answers the window's save dialog with `path`.
  void choose_in_save_dialog(FakeHost& host, const std::string& label, const fs::path& path) {
    host::Invocation call;
    call.label = label;
    call.command = "plugin:dialog|save";
    call.body = Json{{"options", Json::object()}};
    bool answered = false;
    // Sends the dialog plugin's save command as that window; the responder only records that an
    // answer came. answer_path then supplies the user's choice, and run_pending lets the pending
    // reply complete.
    host.dispatch(std::move(call),
                  host::Responder("plugin:dialog|save", [&](IpcResult) { answered = true; }));
    host.answer_path(path);
    host.run_pending();
    ASSERT_TRUE(answered);
  }
};

// find_build_id first tries the "<!--build_v_ ... -->" comment, trimmed. It passes over a
// 41-character id, or one with an inner space, and falls back to the escaped "b" key, then to the
// plain one. An unclosed value or no marker gives nothing. clean_reported trims the text and
// refuses inner spaces and empty text.
TEST(BuildIds, CommentFirstThenTheEscapedThenThePlainKey) {
  EXPECT_EQ(find_build_id("<!--build_v_ 2024.1 -->"), "2024.1");
  const std::string long_id(41, 'a');
  EXPECT_EQ(find_build_id("<!--build_v_" + long_id + "--> \"b\":\"build-v-77\""), "77");
  EXPECT_EQ(find_build_id(R"(<!--build_v_a b--> x \"b\":\"build-v-esc\" "b":"build-v-plain")"),
            "esc");
  EXPECT_EQ(find_build_id(R"("b":"build-v-plain")"), "plain");
  EXPECT_EQ(find_build_id(R"("b":"build-v-open)"), std::nullopt);
  EXPECT_EQ(find_build_id("no marker"), std::nullopt);
  EXPECT_EQ(clean_reported(" 1.2.3 ", 32, ".-_+"), "1.2.3");
  EXPECT_EQ(clean_reported("1 2", 32, ".-_+"), std::nullopt);
  EXPECT_EQ(clean_reported("", 32, ".-_+"), std::nullopt);
}

// Both reports so far reply updateAvailable false. The newer report from editor-1 rebuilds the
// menus once and sends editor-0 one update-available event naming both builds. Repeating that
// report sends no second notice. After editor-0 reports the new build, the menus have rebuilt
// twice in all.
TEST_F(DispatcherCommands, AnOutdatedWindowIsToldOnceAndTheMenusFollow) {
  int rebuilds = 0;
  DesktopHooks hooks;
  hooks.rebuild_menus = [&](host::App&) { ++rebuilds; };
  FakeHost& host = host_with({"editor-0", "editor-1"}, std::move(hooks));
  auto report = [&](const char* label, const std::string& build) {
    return json(
        host.invoke(label, "report_build", Json{{"loadedHtml", "<!--build_v_" + build + "-->"}}));
  };
  EXPECT_EQ(report("editor-0", " 2024.1 "),
            (Json{{"loaded", "2024.1"}, {"available", "2024.1"}, {"updateAvailable", false}}));
  EXPECT_EQ(rebuilds, 0);
  EXPECT_EQ(report("editor-1", "2024.2"),
            (Json{{"loaded", "2024.2"}, {"available", "2024.2"}, {"updateAvailable", false}}));
  EXPECT_EQ(rebuilds, 1);
  const std::string told =
      "window.dispatchEvent(new CustomEvent(\"ornel-desktop-update-available\", { detail: "
      "{\"available\":\"2024.2\",\"loaded\":\"2024.1\"} }));";
  auto& a = *host.fake_window("editor-0");
  // Counts the exact script text, so a repeated notice would show up.
  EXPECT_EQ(std::count(a.scripts().begin(), a.scripts().end(), told), 1);
  report("editor-1", "2024.2");
  EXPECT_EQ(std::count(a.scripts().begin(), a.scripts().end(), told), 1);
  EXPECT_EQ(report("editor-0", "2024.2")["updateAvailable"], false);
  EXPECT_EQ(rebuilds, 2);
}

// An invalid version is refused; otherwise each field is kept or dropped on its own. The bad
// radaee value leaves the earlier 11.5, and the 40-character build id is stored shortened to 8
// characters. With no build time ever given, none is stored.
TEST_F(DispatcherCommands, EditorVersionKeepsOnlyValidValues) {
  FakeHost& host = host_with({"editor-0"});
  EXPECT_EQ(host.invoke("editor-0", "report_editor_version", Json{{"version", "1 2"}}).error(),
            "versione non valida");
  EXPECT_TRUE(
      host.invoke(
              "editor-0", "report_editor_version",
              Json{{"version", " 1.2.3 "}, {"radaee", "11.5"}, {"buildId", std::string(40, 'a')}})
          .has_value());
  ASSERT_TRUE(
      host.invoke("editor-0", "report_editor_version",
                  Json{{"version", "1.2.4"}, {"radaee", "bad value"}, {"buildTime", nullptr}})
          .has_value());
  auto data = host.state<EditorVersion>()->data.lock_anyway();
  EXPECT_EQ(data->version, "1.2.4");
  EXPECT_EQ(data->radaee, "11.5");
  EXPECT_EQ(data->build_id, "aaaaaaaa");
  EXPECT_EQ(data->build_time, std::nullopt);
}

// save_file_as writes only to a path this window's save dialog returned. Before any dialog, and
// later from a different window, it is refused and nothing is written. A granted save records the
// path as the window's document and loaded path and puts it first in the recent list.
TEST_F(DispatcherCommands, SaveAsWritesOnlyWhatTheWindowsDialogChose) {
  FakeHost& host = host_with({"editor-0", "editor-1"});
  const std::string data = base64_encode(std::string_view("%PDF-new"));
  const fs::path chosen = m_dir / "out" / "report.pdf";
  fs::create_directories(chosen.parent_path());
  auto save = [&](const char* label, const fs::path& path) {
    return host.invoke(label, "save_file_as", Json{{"path", path.string()}, {"base64", data}});
  };
  EXPECT_EQ(save("editor-0", chosen).error(),
            "the file was not chosen in this window's save dialog");
  choose_in_save_dialog(host, "editor-0", chosen);
  EXPECT_EQ(save("editor-1", chosen).error(),
            "the file was not chosen in this window's save dialog");
  EXPECT_FALSE(fs::exists(chosen));
  ASSERT_TRUE(save("editor-0", chosen).has_value());
  EXPECT_EQ(TempDir::read(chosen), "%PDF-new");
  const auto entry = host.state<Documents>()->windows.lock_anyway()->at("editor-0");
  EXPECT_EQ(entry.path, chosen);
  EXPECT_EQ(entry.loaded_path, chosen);
  EXPECT_EQ(host.state<Recents>()->list.lock_anyway()->front().id, chosen.string());

  // A bare name gets ".pdf", which was not what the dialog confirmed: an existing file of
  // that name is left alone.
  const fs::path bare = m_dir / "out" / "notes";
  const fs::path existing = m_dir.write("out/notes.pdf", "%PDF-keep");
  choose_in_save_dialog(host, "editor-0", bare);
  // The save resolves to notes.pdf, which the dialog did not confirm; it fails and the existing
  // file keeps its content.
  EXPECT_FALSE(save("editor-0", bare).has_value());
  EXPECT_EQ(TempDir::read(existing), "%PDF-keep");
  fs::remove(existing);
  // With notes.pdf gone, the same bare path saves and creates notes.pdf.
  ASSERT_TRUE(save("editor-0", bare).has_value());
  EXPECT_EQ(TempDir::read(existing), "%PDF-new");

  // An empty path, a non-PDF name and a missing path key each fail; only a substring of the error
  // is matched.
  for (const auto& [args, error] :
       {std::pair{Json{{"path", ""}, {"base64", data}}, "empty save path"},
        {Json{{"path", (m_dir / "x.txt").string()}, {"base64", data}},
         "only PDF files can be saved"},
        {Json{{"base64", data}}, "invalid args `path` for command `save_file_as`"}}) {
    const auto r = host.invoke("editor-0", "save_file_as", args);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(error), std::string::npos) << r.error();
  }
}

// With the guard set, a user close is held back: user_close returns false and the window stays.
// close_window gets through the guard and the window dies; keep holds a pointer so alive() can
// still be asked. No label is left in the closing set afterwards.
TEST_F(DispatcherCommands, CloseWindowLetsTheNextCloseThroughTheGuard) {
  FakeHost& host = host_with({"editor-0"});
  **host.state<WindowCloseState>()->guard.lock() = true;
  const host::WindowPtr keep = host.window("editor-0");
  EXPECT_FALSE(host.fake_window("editor-0")->user_close());
  ASSERT_TRUE(host.invoke("editor-0", "close_window").has_value());
  EXPECT_FALSE(keep->alive());
  EXPECT_TRUE(host.state<WindowCloseState>()->closing.lock_anyway()->empty());
}

// Connectivity state is reset before and after so no other test inherits it. While connectivity is
// unknown, connectivity_state replies null and starts one check through the hook. After
// apply_connectivity it replies with the online flag and source and starts no further check.
TEST_F(DispatcherCommands, PendingConnectivityRepliesNullAndStartsACheck) {
  reset_connectivity_for_tests();
  int checks = 0;
  DesktopHooks hooks;
  hooks.spawn_connectivity_check = [&](host::App&) { ++checks; };
  FakeHost& host = host_with({"editor-0"}, std::move(hooks));
  EXPECT_EQ(json(host.invoke("editor-0", "connectivity_state")), Json(nullptr));
  EXPECT_EQ(checks, 1);
  apply_connectivity(host, {true, ConnectivitySource::Probe});
  EXPECT_EQ(json(host.invoke("editor-0", "connectivity_state")),
            (Json{{"online", true}, {"source", "probe"}}));
  EXPECT_EQ(checks, 1);
  reset_connectivity_for_tests();
}

// The update offer is null until one is set. Then it is given once, with version, build and eight
// texts, the title naming the version and the failure text keeping a "{}" slot, and it is null
// again afterwards. zoom_on_open defaults to fitting the page.
TEST_F(DispatcherCommands, UpdateOfferOncePerRunAndZoomDefault) {
  FakeHost& host = host_with({"editor-0"});
  EXPECT_EQ(json(host.invoke("editor-0", "app_update_offer")), Json(nullptr));
  host.state<AppUpdate>()->data.lock_anyway()->offer = UpdateOffer{"https://u/p.msix", "1.2.0", 7};
  const Json offer = json(host.invoke("editor-0", "app_update_offer"));
  EXPECT_EQ(offer["version"], "1.2.0");
  EXPECT_EQ(offer["build"], 7);
  EXPECT_EQ(offer["texts"]["title"], "Ornel PDF Editor 1.2.0 is available");
  EXPECT_EQ(offer["texts"]["failed"], "Update failed: {}");
  EXPECT_EQ(offer["texts"].size(), 8u);
  EXPECT_EQ(json(host.invoke("editor-0", "app_update_offer")), Json(nullptr));
  EXPECT_EQ(json(host.invoke("editor-0", "zoom_on_open")), (Json{{"mode", "fitPage"}}));
}

// open_external trims the URL, lowercases the scheme and host, and percent-encodes the space
// before opening; mailto links open as given. file, javascript and ftp URLs and non-URLs are all
// refused with one error, and none is opened.
TEST_F(DispatcherCommands, OnlyWebMailAndPhoneLinksAreOpened) {
  FakeHost& host = host_with({"editor-0"});
  ASSERT_TRUE(host.invoke("editor-0", "open_external", Json{{"url", "  HTTPS://Ornel.it/a b  "}})
                  .has_value());
  ASSERT_TRUE(
      host.invoke("editor-0", "open_external", Json{{"url", "mailto:info@ornel.it"}}).has_value());
  EXPECT_EQ(host.opened(),
            (std::vector<std::string>{"https://ornel.it/a%20b", "mailto:info@ornel.it"}));
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "not a url", "ftp://x/y"}) {
    EXPECT_EQ(host.invoke("editor-0", "open_external", Json{{"url", url}}).error(),
              "schema non ammesso")
        << url;
  }
  EXPECT_EQ(host.opened().size(), 2u);
  // The refusal is logged on one line, whatever the text holds.
  ::testing::internal::CaptureStderr();
  (void)host.invoke("editor-0", "open_external",
                    Json{{"url", "javascript:1\n[ornel-desktop] forged"}});
  // The logged refusal writes the newline as \x0a, so the text after it cannot start a new log
  // line.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "[ornel-desktop] voce di menu link: schema non ammesso: javascript:1\\x0a[ornel-desktop] "
      "forged\n");
}

// Points the XDG download folder at dl in the test folder. A file there that was not downloaded in
// this run is refused. Three downloads go through the requested and finished events. The PDF
// opens, while the .sh file and the file starting with the ELF header are refused as programs but
// can still be revealed.
TEST_F(DispatcherCommands, DownloadsOfThisRunOnlyAndNeverAProgram) {
  FakeHost& host = host_with({"editor-0"});
  m_dir.write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + (m_dir / "dl").string() + "\"\n");
  const fs::path other = m_dir.write("dl/other.pdf", "%PDF-");
  EXPECT_EQ(host.invoke("editor-0", "open_download", Json{{"path", other.string()}}).error(),
            std::string(kNotDownloadedHere));
  auto& window = *host.fake_window("editor-0");
  std::vector<std::string> got;
  for (const char* name : {"doc.pdf", "setup.sh", "tool"}) {
    host::DownloadRequestedEvent requested{std::string("https://e/") + name, name};
    on_download_requested(host, requested);
    // The literal is split after \x7f because a hex escape would otherwise also take the following
    // E, which is a hex digit.
    m_dir.write(std::string("dl/") + name, std::string(name) == "tool" ? "\x7f"
                                                                         "ELF..."
                                                                       : "data");
    on_download_finished(host, window, {requested.url, requested.destination, true});
    got.push_back(requested.destination);
  }
  ASSERT_TRUE(host.invoke("editor-0", "open_download", Json{{"path", got[0]}}).has_value());
  EXPECT_EQ(host.opened(), std::vector<std::string>{got[0]});
  for (const std::string& program : {got[1], got[2]}) {
    EXPECT_EQ(host.invoke("editor-0", "open_download", Json{{"path", program}}).error(),
              std::string(kProgramRefused));
    ASSERT_TRUE(host.invoke("editor-0", "reveal_download", Json{{"path", program}}).has_value());
  }
  EXPECT_EQ(host.revealed().size(), 2u);
}

// Writes the stored tutorials-notice answer under the app's config folder and marks the offer as
// made this run. The reset deletes the file and clears the flag, and a second reset with nothing
// to remove still succeeds.
TEST_F(DispatcherCommands, TutorialsNoticeResetForgetsTheAnswer) {
  FakeHost& host = host_with({"editor-0"});
  const fs::path notice =
      m_dir.write("config/" + app_context().identifier + "/avviso-tutorial.txt", "1");
  tutorials_offered_this_run() = true;
  ASSERT_TRUE(host.invoke("editor-0", "tutorials_notice_reset").has_value());
  EXPECT_FALSE(fs::exists(notice));
  EXPECT_FALSE(tutorials_offered_this_run());
  ASSERT_TRUE(host.invoke("editor-0", "tutorials_notice_reset").has_value());
}

// request_reset calls the confirm_reset hook once and replies null right away, without waiting for
// an answer. get_default_pdf_status must report support and a boolean default flag, whatever the
// machine's setting is.
TEST_F(DispatcherCommands, RequestResetAsksThroughTheHookAndRepliesAtOnce) {
  int asked = 0;
  DesktopHooks hooks;
  hooks.confirm_reset = [&](host::App&) { ++asked; };
  FakeHost& host = host_with({"editor-0"}, std::move(hooks));
  EXPECT_EQ(json(host.invoke("editor-0", "request_reset")), Json(nullptr));
  EXPECT_EQ(asked, 1);
  const Json status = json(host.invoke("editor-0", "get_default_pdf_status"));
  EXPECT_EQ(status["supported"], true);
  EXPECT_TRUE(status["is_default"].is_boolean());
}

}  // namespace
}  // namespace ornel::commands
