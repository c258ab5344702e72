/*
 * Tests the update service. check_for_update reads a key=value release feed from a local
 * HttpServer and records any newer offer in the AppUpdate state of a FakeHost that has one editor
 * window. download_package fetches a package into a fresh private folder, with a size cap and
 * address checks. http_get is tested on its own for an announced overrun. Coroutines run on the
 * host's runtime through run_task, while the test thread serves what the task posts to the fake
 * main thread. So state is read only after run_pending.
 */
#include "services/update_service.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "shell/states.h"
#include "support/fake_host.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeHost;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;
using testing::TempDir;

template <class T>
Task<void> run_into(Task<T> task, std::optional<T>& out, std::atomic<bool>& done) {
  // The flag is set only after the result is stored, so done == true means out holds a value.
  out = co_await std::move(task);
  done = true;
}

// Runs the task on the runtime while the fake main thread serves what it posts.
template <class T>
T run_task(FakeHost& host, Task<T> task) {
  std::optional<T> out;
  std::atomic<bool> done{false};
  host.runtime().spawn(run_into(std::move(task), out, done));
  // run_until serves the fake main thread's queue until the task finishes or 30 seconds pass.
  EXPECT_TRUE(host.run_until([&] { return done.load(); }, 30s));
  return std::move(*out);
}

// A desktop host with its states and one editor window.
struct UpdateHost {
  UpdateHost() {
    // The desktop states are registered in the builder before FakeHost takes it, so
    // state<AppUpdate>() can find them.
    host::AppBuilder builder;
    register_desktop_states(*builder.spec().states);
    host = std::make_unique<FakeHost>(std::move(builder));
    host::WindowOptions options;
    options.label = "editor-1";
    options.url = "https://pdf.ornel.it/editor";
    EXPECT_TRUE(host->create_window(std::move(options)));
  }
  AppUpdateData state() const { return *host->state<AppUpdate>()->data.lock_anyway(); }
  int page_checks() const {
    int n = 0;
    // Counts how often the update-check script was run in editor-1. A newer offer runs it once.
    for (const auto& s : host->fake_window("editor-1")->scripts()) n += s == kUpdateCheckScript;
    return n;
  }
  std::unique_ptr<FakeHost> host;
};

constexpr const char* kPackage = "https://download.ornel.it/setup-packages/Ornel_1.2.msixbundle";

TEST(UpdateCheck, ReleaseFilesFromTheFeed) {
  HttpServer feed;
  struct Case {
    const char* name;
    HttpResponse response;
    CheckOutcome expected;
  };
  const std::string pkg = kPackage;
  const Case cases[] = {
      {"newer", {200, "text/plain", "url=" + pkg + "\nversion=1.2\nbuild=7\n", {}}, "1.2"},
      {"equal", {200, "text/plain", "url=" + pkg + "\nversion=1.1.55.0\n", {}}, std::nullopt},
      {"older", {200, "text/plain", "url=" + pkg + "\nversion=1.1.54.9\n", {}}, std::nullopt},
      {"bom, crlf, comments, repeated keys",
       {200,
        "text/plain",
        "\xEF\xBB\xBF# feed\r\nURL=https://x/a.msix\r\nurl=" + pkg +
            "\r\nurl=\r\nVersion=1.1.55.1\r\nversion=v2\r\n",
        {}},
       "1.1.55.1"},
      {"malformed versions only",
       {200, "text/plain", "url=" + pkg + "\nversion=v1.2\nversion=1.2.3.4.5\nversion=1..2\n", {}},
       std::unexpected(std::string("file di rilascio non valido"))},
      {"404",
       {404, "text/plain", "url=" + pkg + "\nversion=9\n", {}},
       std::unexpected(
           std::string("controllo non riuscito (The requested URL returned error: 404)"))},
      {"500",
       {500, "text/plain", "", {}},
       std::unexpected(
           std::string("controllo non riuscito (The requested URL returned error: 500)"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new host so no offer carries over, and the route is replaced so it serves
    // this case's response.
    UpdateHost h;
    feed.route("/last_windows.txt", [&c](const HttpRequest&) { return c.response; });
    const CheckOutcome got =
        run_task(*h.host, check_for_update(*h.host, {true, feed.origin() + "/last_windows.txt"}));
    EXPECT_EQ(got, c.expected);
    // State updates the task posted to the main thread land only when run_pending serves them.
    h.host->run_pending();
    const AppUpdateData state = h.state();
    // Only a success that carries a version means an offer.
    if (c.expected && *c.expected) {
      ASSERT_TRUE(state.offer.has_value());
      EXPECT_EQ(state.offer->url, pkg);
      EXPECT_EQ(state.offer->version, **c.expected);
      EXPECT_FALSE(state.handed_to_editor);
      EXPECT_EQ(h.page_checks(), 1);
    } else {
      EXPECT_FALSE(state.offer.has_value());
      EXPECT_EQ(h.page_checks(), 0);
    }
  }
}

TEST(UpdateCheck, RequestCarriesTheCacheBusterAndNoCache) {
  HttpServer feed;
  feed.route("/r", [](const HttpRequest&) {
    return HttpResponse{200, "text/plain", "url=a\nversion=1\n", {}};
  });
  UpdateHost h;
  EXPECT_EQ(run_task(*h.host, check_for_update(*h.host, {true, feed.origin() + "/r?channel=b"})),
            CheckOutcome(std::nullopt));
  const auto request = feed.wait_for("/r", 1s);
  ASSERT_TRUE(request);
  // The feed's own query is kept and a t= stamp is appended.
  EXPECT_TRUE(request->query.starts_with("channel=b&t=")) << request->query;
  // Index 12 skips "channel=b&t=" and leaves the seconds-since-epoch stamp.
  const long long stamp = std::atoll(request->query.substr(12).c_str());
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  EXPECT_LE(std::llabs(now - stamp), 5);
  // Together with the stamp, this header asks caches for a fresh copy.
  EXPECT_EQ(request->headers.at("cache-control"), "no-cache");
}

TEST(UpdateCheck, ANewerCheckReplacesTheOfferAndClearsItsFlag) {
  HttpServer feed;
  std::string body = "url=https://x/1.msix\nbuild=3\nversion=1.2\n";
  feed.route("/r", [&body](const HttpRequest&) {
    return HttpResponse{200, "text/plain", body, {}};
  });
  UpdateHost h;
  const UpdateMode mode{true, feed.origin() + "/r"};
  ASSERT_EQ(run_task(*h.host, check_for_update(*h.host, mode)), CheckOutcome("1.2"));
  // The flag is set by hand so the next check can be seen to clear it.
  h.host->state<AppUpdate>()->data.lock_anyway()->handed_to_editor = true;
  body = "url=https://x/2.msix\nversion=1.3\n";
  // The 1.3 feed has no build line, so the replaced offer loses build 3 from the first feed.
  ASSERT_EQ(run_task(*h.host, check_for_update(*h.host, mode)), CheckOutcome("1.3"));
  // Nothing newer afterwards leaves the state as it was.
  body = "url=https://x/3.msix\nversion=1.0\n";
  ASSERT_EQ(run_task(*h.host, check_for_update(*h.host, mode)), CheckOutcome(std::nullopt));
  const AppUpdateData state = h.state();
  ASSERT_TRUE(state.offer);
  EXPECT_EQ(state.offer->url, "https://x/2.msix");
  EXPECT_EQ(state.offer->build, std::nullopt);
  EXPECT_FALSE(state.handed_to_editor);
}

TEST(UpdateCheck, FailuresOfTheTransfer) {
  HttpServer feed;
  feed.route("/cut", [](const HttpRequest&) {
    // 500 bytes are announced but fewer are sent, so the transfer ends short.
    HttpResponse r{200, "text/plain", "url=a\nversion=9\n", {}};
    r.content_length = 500;
    return r;
  });
  feed.route("/huge", [](const HttpRequest&) {
    // The length is left unannounced, so the limit can only be caught while the body streams in.
    HttpResponse r{200, "text/plain", std::string(kLargestReleaseFile + 1, '#'), {}};
    r.content_length = -1;
    return r;
  });
  feed.route("/away", [&feed](const HttpRequest&) {
    // Port 1 on loopback is expected to refuse the connection after the redirect.
    return HttpResponse{302, "text/plain", "", {{"Location", "https://127.0.0.1:1/r"}}};
  });
  feed.route("/ftp", [](const HttpRequest&) {
    return HttpResponse{302, "text/plain", "", {{"Location", "ftp://127.0.0.1/r"}}};
  });
  UpdateHost h;
  const auto check = [&](const std::string& path, bool test) {
    return run_task(*h.host, check_for_update(*h.host, {test, feed.origin() + path}));
  };
  const CheckOutcome cut = check("/cut", true);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("controllo non riuscito (")) << cut.error();
  EXPECT_NE(cut.error().find("transfer closed"), std::string::npos) << cut.error();
  EXPECT_EQ(check("/huge", true).error(),
            "controllo non riuscito (response larger than 1048576 bytes)");
  const std::string away = check("/away", true).error();
  EXPECT_TRUE(away.starts_with("controllo non riuscito (Failed to connect")) << away;
  EXPECT_EQ(check("/ftp", true).error(),
            "controllo non riuscito (invalid address: ftp://127.0.0.1/r)");
  // Outside test mode only https on the update host is asked.
  const std::string plain = check("/cut", false).error();
  EXPECT_TRUE(plain.starts_with("controllo non riuscito (address not allowed: " + feed.origin() +
                                "/cut?t="))
      << plain;
  // The four test-mode checks reach the server. The refused one does not.
  EXPECT_EQ(feed.requests().size(), 4u);
  EXPECT_FALSE(h.state().offer);
}

Task<bool> startup_check_now(host::App& app) {
  // A zero delay makes the startup check run at once.
  co_await startup_update_check(app, 0ms);
  co_return true;
}

TEST(UpdateCheck, StartupCheckObeysTheSwitch) {
  TempDir dir;
  // XDG_CONFIG_HOME is saved and pointed at the temp folder, so the settings file below is the one
  // read. It is restored at the end.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> config_home =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("ORNEL_UPDATE_TEST", "1", 1);
  HttpServer feed;
  feed.route("/r", [](const HttpRequest&) {
    return HttpResponse{200, "text/plain", std::string("url=") + kPackage + "\nversion=2\n", {}};
  });
  ::setenv("ORNEL_UPDATE_URL", (feed.origin() + "/r").c_str(), 1);
  // A settings file with checkUpdates false must stop the startup check before any request.
  dir.write("config/it.ornel.pdf.desktop/impostazioni.json",
            "{\n  \"checkUpdates\": false,\n  \"rememberLayout\": true\n}");
  {
    UpdateHost h;
    run_task(*h.host, startup_check_now(*h.host));
    EXPECT_TRUE(feed.requests().empty());
    EXPECT_FALSE(h.state().offer);
  }
  // With no settings file the check runs, so it must make exactly one request and record version
  // 2.
  fs::remove(dir / "config/it.ornel.pdf.desktop/impostazioni.json");
  {
    UpdateHost h;
    run_task(*h.host, startup_check_now(*h.host));
    EXPECT_EQ(feed.requests().size(), 1u);
    ASSERT_TRUE(h.state().offer);
    EXPECT_EQ(h.state().offer->version, "2");
  }
  ::unsetenv("ORNEL_UPDATE_TEST");
  ::unsetenv("ORNEL_UPDATE_URL");
  if (config_home) {
    ::setenv("XDG_CONFIG_HOME", config_home->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

// ---- downloads ----

std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  // Lists every file and folder below folder, recursively, to show what a download left behind.
  for (const auto& e : fs::recursive_directory_iterator(folder)) out.push_back(e.path());
  return out;
}

HttpGetOptions loopback_only(const HttpServer& server) {
  HttpGetOptions options;
  const auto port = server.port();
  options.allowed = [port](const Url& url) {
    return url.scheme == "http" && url.host == "127.0.0.1" && url.port == port;
  };
  return options;
}

TEST(PackageDownload, SucceedsIntoAPrivateFolder) {
  TempDir tmp;
  HttpServer server;
  // 70004 bytes, large enough to take more than one body chunk.
  const std::string bytes = "PK\x03\x04" + std::string(70000, 'z');
  server.route("/setup-packages/Ornel%20PDF_1.2.msixbundle", [&](const HttpRequest&) {
    return HttpResponse{200, "application/zip", bytes, {}};
  });
  server.route("/moved", [&](const HttpRequest&) {
    return HttpResponse{
        301, "text/plain", "moved", {{"Location", "/setup-packages/Ornel%20PDF_1.2.msixbundle"}}};
  });
  for (const char* path : {"/setup-packages/Ornel%20PDF_1.2.msixbundle", "/moved"}) {
    SCOPED_TRACE(path);
    const auto got = download_package(server.origin() + path, tmp.path(), loopback_only(server));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(TempDir::read(*got), bytes);
    // The name comes from the address asked for.
    const std::string name = std::string(path) == "/moved" ? "moved" : "OrnelPDF_1.2.msixbundle";
    EXPECT_EQ(got->filename(), name);
    const fs::path folder = got->parent_path();
    EXPECT_EQ(folder.parent_path(), tmp.path());
    EXPECT_TRUE(folder.filename().string().starts_with("OrnelPDF-update-"));
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    // The folder is owner-only (0700) and the package is owner read/write (0600).
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(got->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(folder), std::vector<fs::path>{*got});  // no partial file left
  }
  // Each download has its own folder.
  EXPECT_EQ(entries(tmp.path()).size(), 4u);
}

TEST(PackageDownload, FailuresLeaveNothingBehind) {
  HttpServer server;
  // A body of exactly kCap bytes is accepted, and one byte more is refused.
  static constexpr std::uint64_t kCap = 4096;
  server.route("/exact.msix", [](const HttpRequest&) {
    return HttpResponse{200, "application/zip", std::string(kCap, 'a'), {}};
  });
  server.route("/announced.msix", [](const HttpRequest&) {
    return HttpResponse{200, "application/zip", std::string(kCap + 1, 'a'), {}};
  });
  server.route("/unannounced.msix", [](const HttpRequest&) {
    HttpResponse r{200, "application/zip", std::string(3 * kCap, 'a'), {}};
    r.content_length = -1;
    return r;
  });
  server.route("/cut.msix", [](const HttpRequest&) {
    HttpResponse r{200, "application/zip", std::string(kCap / 2, 'a'), {}};
    // 4096 bytes are announced and 2048 sent, which gives the "2048 bytes remaining" message.
    r.content_length = static_cast<std::int64_t>(kCap);
    return r;
  });
  server.route("/missing.msix", [](const HttpRequest&) {
    return HttpResponse{404, "text/plain", "no", {}};
  });
  // Same port but host "localhost", so loopback_only refuses the redirect target.
  const std::string off_list = "http://localhost:" + std::to_string(server.port()) + "/exact.msix";
  server.route("/off-list.msix", [&](const HttpRequest&) {
    return HttpResponse{302, "text/plain", "", {{"Location", off_list}}};
  });
  const struct {
    const char* path;
    std::string error;
  } cases[] = {
      {"/announced.msix", "pacchetto troppo grande"},
      {"/unannounced.msix", "pacchetto troppo grande"},
      {"/cut.msix", "transfer closed with 2048 bytes remaining to read"},
      {"/missing.msix", "The requested URL returned error: 404"},
      {"/off-list.msix", "address not allowed: " + off_list},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir tmp;
    const auto got =
        download_package(server.origin() + c.path, tmp.path(), loopback_only(server), kCap);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error(), c.error);
    // Each failure runs in its own TempDir, so an empty listing shows nothing was kept.
    EXPECT_TRUE(entries(tmp.path()).empty());
  }
  const auto requests = server.requests();
  // No request for /exact.msix arrived, so the off-list redirect was checked before it was
  // followed.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const HttpRequest& r) { return r.path == "/exact.msix"; }),
            0);
  TempDir tmp;
  const auto exact =
      download_package(server.origin() + "/exact.msix", tmp.path(), loopback_only(server), kCap);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(fs::file_size(*exact), kCap);
}

TEST(PackageDownload, TheAnsweringAddressIsCheckedAgain) {
  HttpServer server;
  server.route("/setup-packages/a.msix", [](const HttpRequest&) {
    return HttpResponse{302, "text/plain", "", {{"Location", "/elsewhere/a.exe"}}};
  });
  server.route("/elsewhere/a.exe", [](const HttpRequest&) {
    return HttpResponse{200, "application/zip", "MZ", {}};
  });
  HttpGetOptions options = loopback_only(server);
  // allowed passes every hop on loopback, but final_allowed rejects the address that answered
  // after the redirect.
  options.final_allowed = [](const Url& url) { return url.path.starts_with("/setup-packages/"); };
  TempDir tmp;
  const auto got =
      download_package(server.origin() + "/setup-packages/a.msix", tmp.path(), options);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "address not allowed: " + server.origin() + "/elsewhere/a.exe");
  EXPECT_TRUE(entries(tmp.path()).empty());
  // The normal options ask for https on the update host, and the package allow-list at the end.
  const HttpGetOptions normal = package_download_options(false);
  EXPECT_FALSE(normal.allowed(*parse_url(server.origin() + "/setup-packages/a.msix")));
  EXPECT_TRUE(normal.final_allowed(*parse_url("https://download.ornel.it/setup-packages/a.msix")));
  EXPECT_FALSE(normal.final_allowed(*parse_url("https://download.ornel.it/other/a.msix")));
  EXPECT_FALSE(package_download_options(true).final_allowed);
}

}  // namespace
}  // namespace ornel

namespace ornel {
namespace {

TEST(UpdateHttp, AnAnnouncedOverrunIsRefusedBeforeItsBody) {
  testing::HttpServer server;
  server.route("/big", [](const testing::HttpRequest&) {
    return testing::HttpResponse{200, "application/zip", std::string(5000, 'b'), {}};
  });
  HttpGetOptions options;
  // The body is 5000 bytes, so a limit of 4999 is one byte short.
  options.largest_announced = 4999;
  std::size_t received = 0;
  const BodySink sink = [&received](std::string_view chunk) {
    received += chunk.size();
    return true;
  };
  const auto refused = http_get(server.origin() + "/big", options, sink);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::Kind::AnnouncedTooLarge);
  // The refusal comes from the announced length, so the sink never receives a byte.
  EXPECT_EQ(received, 0u);
  options.largest_announced = 5000;
  const auto taken = http_get(server.origin() + "/big", options, sink);
  ASSERT_TRUE(taken) << taken.error().text;
  // On success http_get returns the address that answered, which here is the one requested.
  EXPECT_EQ(*taken, server.origin() + "/big");
  EXPECT_EQ(received, 5000u);
}

}  // namespace
}  // namespace ornel
