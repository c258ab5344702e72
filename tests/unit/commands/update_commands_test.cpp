/*
 * Tests for the update commands. install_app_update downloads the offered package into a folder of
 * its own under TMPDIR and opens it; outside test mode it refuses URLs that are not allowed.
 * check_app_update_now reads a key=value feed from ORNEL_UPDATE_URL and answers with text in the
 * UI language. The fixture points TMPDIR at a private folder, enables test mode, serves the feed
 * from a local server, and restores TMPDIR afterwards.
 */
#include "commands/update_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/language.h"
#include "core/strings.h"
#include "services/app_update.h"
#include "shell/states.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace ornel::commands {
namespace {

namespace fs = std::filesystem;
using host::IpcReply;
using host::IpcResult;
using testing::FakeHost;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;
using testing::TempDir;

// The update commands on a host with the desktop states and one editor window, a private
// temporary folder and the feed's environment (test mode unless told otherwise).
class UpdateCommands : public ::testing::Test {
 protected:
  UpdateCommands() {
    // The previous TMPDIR is kept so the destructor can restore it; when it was unset, the
    // destructor unsets it again.
    const char* saved = std::getenv("TMPDIR");
    if (saved != nullptr) m_saved_tmp = saved;
    ::setenv("TMPDIR", m_tmp.path().c_str(), 1);
    ::setenv("ORNEL_UPDATE_TEST", "1", 1);
    ::setenv("ORNEL_UPDATE_URL", (m_feed.origin() + "/last_windows.txt").c_str(), 1);
    auto table = std::make_shared<CommandTable>();
    EXPECT_TRUE(table->add_rows(update_commands()));
    host::AppBuilder builder;
    register_desktop_states(*builder.spec().states);
    builder.invoke_handler(make_invoke_handler(table));
    m_host = std::make_unique<FakeHost>(std::move(builder));
    host::WindowOptions options;
    options.label = "editor-1";
    options.url = "https://pdf.ornel.it/editor";
    EXPECT_TRUE(m_host->create_window(std::move(options)));
  }
  ~UpdateCommands() override {
    ::unsetenv("ORNEL_UPDATE_TEST");
    ::unsetenv("ORNEL_UPDATE_URL");
    if (m_saved_tmp) {
      ::setenv("TMPDIR", m_saved_tmp->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  void release(std::string body, int status = 200) {
    // Each call replaces the feed route, so a test can serve a different body or status before
    // every check.
    m_feed.route("/last_windows.txt", [body, status](const HttpRequest&) {
      return HttpResponse{status, "text/plain", body, {}};
    });
  }
  void offer(std::string url) {
    // Writes the offer straight into the AppUpdate state, bypassing a check.
    m_host->state<AppUpdate>()->data.lock_anyway()->offer = UpdateOffer{std::move(url), "1.2", 7};
  }
  IpcResult invoke(const char* command) { return m_host->invoke("editor-1", command); }

  TempDir m_tmp;
  HttpServer m_feed;
  std::unique_ptr<FakeHost> m_host;
  std::optional<std::string> m_saved_tmp;
};

// Picks the string for the UI language and fills its "{}" placeholder with the version.
std::string text(const Localized& texts, std::string_view version = {}) {
  return replace_all(localized(texts), "{}", version);
}

TEST_F(UpdateCommands, InstallDownloadsAndOpensThePackage) {
  // With no offer, install fails before any download.
  EXPECT_EQ(invoke("install_app_update").error(), "nessun aggiornamento disponibile");
  const std::string bytes = "PK\x03\x04 package";
  m_feed.route("/pkg/Ornel_1.2.msixbundle", [&](const HttpRequest&) {
    return HttpResponse{200, "application/zip", bytes, {}};
  });
  offer(m_feed.origin() + "/pkg/Ornel_1.2.msixbundle");
  EXPECT_EQ(invoke("install_app_update"), IpcResult(IpcReply(Json(nullptr))));
  ASSERT_EQ(m_host->opened().size(), 1u);
  const fs::path package = m_host->opened()[0];
  EXPECT_EQ(package.filename(), "Ornel_1.2.msixbundle");
  // The package is placed in a subfolder of the private TMPDIR, not directly inside it.
  EXPECT_EQ(package.parent_path().parent_path(), m_tmp.path());
  EXPECT_EQ(TempDir::read(package), bytes);
  // The offer stays: a second install downloads again, into a folder of its own.
  m_host->fail_open("impossibile aprire " + std::string("x"));
  // The opener's error is passed through unchanged, and the offer survives the failure.
  EXPECT_EQ(invoke("install_app_update").error(), "impossibile aprire x");
  EXPECT_TRUE(m_host->state<AppUpdate>()->data.lock_anyway()->offer.has_value());

  offer(m_feed.origin() + "/pkg/missing.msix");
  // A package that the feed does not serve fails with the download's 404 error text.
  EXPECT_EQ(invoke("install_app_update").error(), "The requested URL returned error: 404");
}

TEST_F(UpdateCommands, InstallOutsideTestModeKeepsToTheAllowList) {
  ::unsetenv("ORNEL_UPDATE_TEST");
  // Without test mode, the command rejects this URL before any request is made or any file is
  // written.
  offer(m_feed.origin() + "/setup-packages/Ornel.msixbundle");
  EXPECT_EQ(invoke("install_app_update").error(), "indirizzo del pacchetto non ammesso");
  EXPECT_TRUE(m_feed.requests().empty());
  EXPECT_TRUE(fs::is_empty(m_tmp.path()));
}

TEST_F(UpdateCommands, CheckNowAnswersInTheUiLanguage) {
  release("url=https://x/Ornel.msix\nversion=1.1.55\n");
  // For feed version 1.1.55 the reply is the already-latest text, and no offer is stored.
  EXPECT_EQ(invoke("check_app_update_now"),
            IpcResult(IpcReply(Json(text(kAlreadyLatest, "1.1.55")))));
  EXPECT_FALSE(m_host->state<AppUpdate>()->data.lock_anyway()->offer.has_value());

  release("url=https://x/Ornel.msix\nversion=1.3\n", 500);
  // A 500 status fails the check, and so does a feed that lacks url.
  EXPECT_EQ(invoke("check_app_update_now").error(), text(kCheckFailedText));
  release("version=1.3\n");
  EXPECT_EQ(invoke("check_app_update_now").error(), text(kCheckFailedText));

  release("url=https://x/Ornel.msix\nversion=1.3\n");
  // For version 1.3 an offer is stored. Once pending work has run, the editor has received the
  // update-check script exactly once and is focused.
  ASSERT_EQ(invoke("check_app_update_now"),
            IpcResult(IpcReply(Json(text(kVersionAvailable, "1.3")))));
  m_host->run_pending();
  const auto& scripts = m_host->fake_window("editor-1")->scripts();
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), std::string(kUpdateCheckScript)), 1);
  EXPECT_TRUE(m_host->fake_window("editor-1")->is_focused());  // brought to the front
  const AppUpdateData state = *m_host->state<AppUpdate>()->data.lock_anyway();
  ASSERT_TRUE(state.offer);
  EXPECT_EQ(state.offer->version, "1.3");

  ::unsetenv("ORNEL_UPDATE_TEST");
  // Outside test mode the check answers with the store text and sends no feed request.
  const std::size_t asked = m_feed.requests().size();
  EXPECT_EQ(invoke("check_app_update_now").error(), text(kUpdatesFromStore));
  EXPECT_EQ(m_feed.requests().size(), asked);
}

}  // namespace
}  // namespace ornel::commands
