// The application update under Xvfb in update test mode: the start-up check reads the release
// file of a loopback feed, the editor page of the double is asked to look for the offer, and
// the install that the page asks for downloads the package into a private folder and opens
// it with the default handler for its type (a test handler registered in the private home).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "desktop_e2e_support.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using namespace std::chrono_literals;
using testing::DesktopProgram;
using testing::EditorDouble;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;
using testing::TempDir;

namespace fs = std::filesystem;

// A handler for zip files (what the desktop takes a package for) that records the path it
// was asked to open.
void register_test_installer(const fs::path& home, const fs::path& record) {
  const fs::path script = home / "bin" / "installer.sh";
  fs::create_directories(script.parent_path());
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << ".tmp' && mv '"
        << record.string() << ".tmp' '" << record.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(home / "data" / "applications");
  std::ofstream(home / "data" / "applications" / "ornel-test-installer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test installer\nExec=" << script.string()
      << " %f\nMimeType=application/zip;\nNoDisplay=true\n";
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\napplication/zip=ornel-test-installer.desktop\n";
}

TEST(AppUpdateE2e, TheOfferReachesTheEditorPageAndTheInstallOpensThePackage) {
  TempDir dir;
  EditorDouble editor;
  HttpServer feed;
  const std::string package = std::string("PK\x03\x04", 4) + std::string(256 * 1024, 'p');
  // When the release file was asked for, in the page clock's milliseconds: the shell's call
  // of the page comes after it.
  std::atomic<std::int64_t> asked_at{0};
  feed.route("/feed/last_windows.txt", [&feed, &asked_at](const HttpRequest&) {
    asked_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    return HttpResponse{200,
                        "text/plain",
                        "\xEF\xBB\xBF# test feed\r\nurl=" + feed.origin() +
                            "/setup-packages/Ornel_1.2.msixbundle\r\nversion=1.2\r\n",
                        {}};
  });
  feed.route("/setup-packages/Ornel_1.2.msixbundle", [&package](const HttpRequest&) {
    return HttpResponse{200, "application/octet-stream", package, {}};
  });

  DesktopProgram program(dir / "home", editor.origin());
  const fs::path record = dir / "opened.txt";
  register_test_installer(program.home(), record);
  ::setenv("ORNEL_UPDATE_TEST", "1", 1);
  ::setenv("ORNEL_UPDATE_URL", (feed.origin() + "/feed/last_windows.txt").c_str(), 1);
  struct Running {
    pid_t pid;
    ~Running() { DesktopProgram::stop(pid); }
  } running{program.start({})};
  ::unsetenv("ORNEL_UPDATE_TEST");
  ::unsetenv("ORNEL_UPDATE_URL");

  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s)) << "no editor page";
  const auto asked = feed.wait_for("/feed/last_windows.txt", 30s);
  ASSERT_TRUE(asked) << "the release file was not asked for";
  EXPECT_TRUE(asked->query.starts_with("t=")) << asked->query;
  const auto shell_call = [&asked_at](const Json& r) {
    return r.value("event", "") == "app-update-check" &&
           r.value("at", std::int64_t{0}) >= asked_at.load();
  };
  EXPECT_TRUE(editor.wait_report(shell_call, 20s))
      << "the editor page was not asked to look for the offer";

  const auto installed = editor.run({{"action", "invoke"}, {"cmd", "install_app_update"}}, 60s);
  ASSERT_TRUE(installed);
  EXPECT_TRUE(installed->value("ok", false)) << installed->dump();
  EXPECT_TRUE(installed->at("value").is_null()) << installed->dump();

  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(record) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(fs::exists(record)) << "the default handler was not started";
  const fs::path opened = TempDir::read(record);
  EXPECT_EQ(opened.filename(), "Ornel_1.2.msixbundle");
  const fs::path folder = opened.parent_path();
  EXPECT_EQ(folder.parent_path(), program.home() / "tmp");
  EXPECT_TRUE(folder.filename().string().starts_with("OrnelPDF-update-")) << folder;
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(TempDir::read(opened), package);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace ornel
