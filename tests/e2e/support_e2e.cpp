// The support window of the real program under Xvfb: asked for from the editor double's page,
// its page fetches the request types from a support service on 127.0.0.1 and asks the editor
// window it came from for the signed-in account.
#include <gtest/gtest.h>

#include <cstdlib>

#include "editor_road_support.h"
#include "support/http_server.h"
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

// The key under which the service accepts this program's requests (config/support.json).
constexpr const char* kKeyPath = "/api/inject/pk_5c1e0b7a9d2f4e6a8b3c1d0e";

TEST(SupportWindow, ItsPageAsksTheServiceAndTheSourceWindow) {
  HttpServer service;
  service.route(std::string(kKeyPath) + "/manifest", [](const HttpRequest&) {
    HttpResponse r;
    r.content_type = "application/json";
    r.body = R"({"name":"Ornel","types":[{"id":"tecnica","label":"Tecnica"}]})";
    return r;
  });
  ::setenv("ORNEL_DEV_SUPPORT_ORIGIN", service.origin().c_str(), 1);

  TempDir dir;
  EditorDouble editor;
  DesktopProgram program(dir / "home", editor.origin());
  const pid_t pid = program.start({});
  // Stopped before the servers go, whatever the test's outcome.
  struct StopAtEnd {
    pid_t pid;
    ~StopAtEnd() { DesktopProgram::stop(pid); }
  } stop_at_end{pid};
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s)) << "no editor page";

  // The page's account function reports that it was asked, then answers.
  const auto defined = editor.run(
      {{"action", "eval"},
       {"code",
        "window.__ornelAccountInfo = function () {"
        "  fetch('/double/report', {method: 'POST', body: JSON.stringify({event: 'account-asked'})});"
        "  return JSON.stringify({signedIn: true, email: 'ada@ornel.it'});"
        "}; true"}},
      20s);
  ASSERT_TRUE(defined && defined->value("ok", false)) << defined.value_or(Json()).dump();
  const auto asked = editor.run({{"action", "invoke"},
                                 {"cmd", "run_menu_command"},
                                 {"args", {{"id", "help.support.tecnica"}}}},
                                20s);
  ASSERT_TRUE(asked && asked->value("ok", false)) << asked.value_or(Json()).dump();

  const auto manifest = service.wait_for(std::string(kKeyPath) + "/manifest", 60s);
  ASSERT_TRUE(manifest) << "the support page did not ask for the manifest";
  EXPECT_EQ(manifest->method, "GET");
  EXPECT_EQ(manifest->headers.at("accept-language"), "it");
  EXPECT_EQ(manifest->headers.at("accept"), "application/json");
  EXPECT_EQ(manifest->headers.at("user-agent").rfind("OrnelPDFEditor/", 0), 0u);
  EXPECT_TRUE(editor.wait_report(EditorDouble::event("account-asked"), 20s))
      << "the source window was not asked for its account";


  ::unsetenv("ORNEL_DEV_SUPPORT_ORIGIN");
}

}  // namespace
}  // namespace ornel
