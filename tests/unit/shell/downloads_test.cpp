/*
 * Tests how download names and destinations are chosen, and how a finished download is reported
 * and later checked. `free_download_path` and `download_destination` are pure helpers. The
 * `Downloads` fixture points the XDG downloads folder at a temporary directory. The event handlers
 * then reserve a name when a download is requested, and post a notice card when it finishes. From
 * that point `check_session_download` accepts the file, but only while it still exists.
 */
#include "shell/downloads.h"

#include <gtest/gtest.h>

#include "unit/shell/desktop_fixture.h"

namespace ornel {
namespace {

using testing::DesktopTest;
using testing::FakeHost;
using testing::FakeWindow;

TEST(DownloadNames, FreeNamesNeverOverwrite) {
  testing::TempDir dir;
  EXPECT_EQ(free_download_path(dir / "report.pdf"), dir / "report.pdf");
  dir.write("report.pdf", "1");
  // The counter goes before the extension: "report.pdf" becomes "report (1).pdf", then "report
  // (2).pdf".
  EXPECT_EQ(free_download_path(dir / "report.pdf"), dir / "report (1).pdf");
  dir.write("report (1).pdf", "2");
  EXPECT_EQ(free_download_path(dir / "report.pdf"), dir / "report (2).pdf");
  dir.write("README", "x");
  // A name without an extension simply gets the counter appended.
  EXPECT_EQ(free_download_path(dir / "README"), dir / "README (1)");
  // A name promised to a download that has not finished counts as taken.
  EXPECT_EQ(
      free_download_path(dir / "a.pdf", [&](const fs::path& p) { return p == dir / "a.pdf"; }),
      dir / "a (1).pdf");
}

TEST(DownloadNames, BareNamesGoToTheDownloadsFolderWithoutTheirFolderPart) {
  const fs::path downloads = "/home/u/Downloads";
  EXPECT_EQ(download_destination("file.pdf", downloads), downloads / "file.pdf");
  // A bare name keeps only its final component, so parent-folder steps are dropped.
  EXPECT_EQ(download_destination("../../.bashrc", downloads), downloads / ".bashrc");
  // An empty name becomes "download".
  EXPECT_EQ(download_destination("", downloads), downloads / "download");
  EXPECT_EQ(download_destination("/tmp/given.pdf", downloads), fs::path("/tmp/given.pdf"));
  // Without a downloads folder, the name is returned unchanged.
  EXPECT_EQ(download_destination("x.pdf", std::nullopt), fs::path("x.pdf"));
}

class Downloads : public DesktopTest {
 protected:
  Downloads() {
    // `XDG_CONFIG_HOME` is redirected to `m_dir/config` by `DesktopTest`, so this file makes
    // `m_dir/dl` the downloads folder.
    m_dir.write("config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + (m_dir / "dl").string() + "\"\n");
    fs::create_directories(m_dir / "dl");
  }
};

TEST_F(Downloads, ASecondDownloadOfOneNameGetsAFreeNameAndTheNoticeOpensOnlyItsFile) {
  FakeHost& host = make_host();
  host::WindowOptions o;
  o.label = "editor-0";
  ASSERT_TRUE(host.create_window(o).has_value());
  FakeWindow& w = *host.fake_window("editor-0");
  m_dir.write("dl/report.pdf", "old");

  host::DownloadRequestedEvent first{"https://e/1", "report.pdf"};
  host::DownloadRequestedEvent second{"https://e/2", "report.pdf"};
  on_download_requested(host, first);
  on_download_requested(host, second);
  // "report.pdf" already exists, so the first download gets " (1)". The second gets " (2)" because
  // " (1)" is already promised to the first.
  EXPECT_EQ(first.destination, (m_dir / "dl" / "report (1).pdf").string());
  EXPECT_EQ(second.destination, (m_dir / "dl" / "report (2).pdf").string());
  // Each request records its destination in `recent_writes`.
  EXPECT_EQ(host.state<ReceivedPdfs>()->recent_writes.lock_anyway()->size(), 2u);

  // A requested but unfinished download is not yet accepted.
  EXPECT_EQ(check_session_download(first.destination).error(), kNotDownloadedHere);
  m_dir.write("dl/report (1).pdf", "new");
  // The finished event is matched to its request by URL. The notice uses English texts here.
  on_download_finished(host, w, {"https://e/1", std::nullopt, true});
  ASSERT_FALSE(w.scripts().empty());
  EXPECT_EQ(w.scripts().back(),
            "window.__ornelDownloadNotice && window.__ornelDownloadNotice({\"ok\":true,\"name\":"
            "\"report (1).pdf\",\"path\":\"" +
                first.destination +
                "\",\"texts\":{\"done\":\"Download complete\",\"failed\":\"Download "
                "failed\",\"open\":\"Open with the default app\",\"reveal\":\"Show in "
                "folder\",\"close\":\"Close\"}});");
  EXPECT_TRUE(check_session_download(first.destination).has_value());
  EXPECT_EQ(check_session_download((m_dir / "dl" / "report.pdf").string()).error(),
            kNotDownloadedHere);

  // A failed download: its card has no path, and it is never openable.
  on_download_finished(host, w, {"https://e/2", std::nullopt, false});
  EXPECT_NE(w.scripts().back().find("{\"ok\":false,\"name\":\"report (2).pdf\""),
            std::string::npos);
  // A failed download is never accepted.
  EXPECT_EQ(check_session_download(second.destination).error(), kNotDownloadedHere);

  // A downloaded file that was removed afterwards is refused too.
  fs::remove(first.destination);
  EXPECT_EQ(check_session_download(first.destination).error(), kNotDownloadedHere);
}

TEST(DownloadNotice, WithoutAPathTheCardFails) {
  // A download reported as successful but without a path becomes a failed card with an empty name
  // and a null path. Its texts are in the requested language.
  const OrderedJson notice = download_notice(true, std::nullopt, kGerman);
  EXPECT_EQ(notice["ok"], false);
  EXPECT_EQ(notice["name"], "");
  EXPECT_TRUE(notice["path"].is_null());
  EXPECT_EQ(notice["texts"]["open"], "Mit der Standard-App öffnen");
}

}  // namespace
}  // namespace ornel
