/*
 * Tests for the support commands: account info, sending a support request with attachments, and
 * the manifest. They run against a local HTTP server whose origin is passed through
 * ORNEL_DEV_SUPPORT_ORIGIN. host_with_page stands in for the editor page. For each script sent to
 * "editor-0" that contains a needle from the answer table, it posts a report_to_shell call with
 * that script's key and the table's value. Command failures come back as JSON text in the error
 * string.
 */
#include "commands/support_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/page_questions.h"
#include "core/strings.h"
#include "shell/states.h"
#include "support/http_server.h"
#include "unit/shell/desktop_fixture.h"

namespace ornel::commands {
namespace {

using host::IpcResult;
using testing::FakeHost;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;

// The page of "editor-0" answers the shell's questions from a table of expression parts.
class SupportCommands : public testing::DesktopTest {
 protected:
  // The origin is set before any command runs and removed in the destructor, so later tests do not
  // inherit it.
  SupportCommands() { ::setenv("ORNEL_DEV_SUPPORT_ORIGIN", m_service.origin().c_str(), 1); }
  ~SupportCommands() override { ::unsetenv("ORNEL_DEV_SUPPORT_ORIGIN"); }

  FakeHost& host_with_page(std::map<std::string, Json> answers) {
    auto table = std::make_shared<CommandTable>();
    EXPECT_TRUE(table->add_rows(support_commands()));
    host::AppBuilder builder;
    builder.invoke_handler(make_invoke_handler(table));
    FakeHost& host = make_host({}, std::move(builder));
    host::WindowOptions o;
    o.label = "editor-0";
    o.url = "https://pdf.ornel.it/editor";
    EXPECT_TRUE(host.create_window(o));
    // The answer is posted rather than invoked inline, so report_to_shell runs after the script
    // evaluation has returned.
    host.fake_window("editor-0")->on_script([&host, answers](const std::string& script) {
      for (const auto& [needle, value] : answers) {
        if (script.find(needle) == std::string::npos) continue;
        // Takes the text between `key: "` (six characters) and the next quote; a script holding
        // key: "q1" yields "q1".
        const std::string key = script.substr(script.find("key: \"") + 6).substr(
            0, script.substr(script.find("key: \"") + 6).find('"'));
        // The value and key are captured by copy, because the posted task may run after this
        // callback returns.
        host.post_to_main([&host, key, value] {
          (void)host.invoke("editor-0", "report_to_shell", Json{{"key", key}, {"value", value}});
        });
      }
    });
    return host;
  }

  static Json json(const IpcResult& r) { return std::get<Json>(*r); }

  HttpServer m_service;
  // The key forms part of every service route path below.
  const std::string m_key = "pk_5c1e0b7a9d2f4e6a8b3c1d0e";
};

TEST_F(SupportCommands, AccountQuestionsAreAnsweredByTheSourcesPage) {
  FakeHost& host =
      host_with_page({{"__ornelAccountInfo", R"({"signedIn":true,"email":" ada@ornel.it "})"}});
  EXPECT_EQ(json(host.invoke("editor-0", "support_account", Json{{"source", "editor-0"}})),
            (Json{{"signedIn", true}, {"email", "ada@ornel.it"}}));
  // No such window: nothing is evaluated.
  const std::size_t scripts = host.fake_window("editor-0")->scripts().size();
  // For a source window that does not exist, the reply is signed out with a null email and no
  // script is sent, so the count stays the same.
  EXPECT_EQ(json(host.invoke("editor-0", "support_account", Json{{"source", "editor-9"}})),
            (Json{{"signedIn", false}, {"email", nullptr}}));
  EXPECT_EQ(host.fake_window("editor-0")->scripts().size(), scripts);
  EXPECT_EQ(host.invoke("editor-0", "support_account").error(),
            "invalid args `source` for command `support_account`: command support_account "
            "missing required key source");
}

TEST_F(SupportCommands, ATechnicalRequestCreatesTheTicketAndUploadsItsAttachments) {
  const auto pdf = m_dir.write("Doc Ü.pdf", "%PDF-1.7 bytes");
  std::vector<HttpRequest> uploads;
  // Creating the ticket returns the reference; attachments then go to that reference's attachments
  // route.
  m_service.route("/api/inject/" + m_key + "/tickets", [](const HttpRequest&) {
    HttpResponse r;
    r.status = 201;
    r.body = R"({"reference":"R-7","uploadToken":"up"})";
    return r;
  });
  int upload_status = 201;
  m_service.route("/api/inject/" + m_key + "/tickets/R-7/attachments",
                  [&upload_status](const HttpRequest&) {
                    HttpResponse r;
                    r.status = upload_status;
                    return r;
                  });
  // The email reported by the page takes the place of the typed one, in both the receipt and the
  // ticket.
  FakeHost& host = host_with_page({{"__ornelAccountEmail", "account@ornel.it"},
                                   {"__ornelConsoleText", "log of /Users/ada/file"}});
  {
    auto documents = host.state<Documents>()->windows.lock();
    (**documents)["editor-0"].path = pdf;
  }
  const Json request = {{"requestType", "tecnica"},     {"subject", "Crash"},
                        {"message", "It crashes when saving."}, {"email", "typed@ornel.it"},
                        {"name", " Ada "},              {"includePdf", true},
                        {"includeLogs", true},          {"includeMcpTrace", true}};
  const Json receipt =
      json(host.invoke("support-0", "support_send", Json{{"request", request}, {"source", "editor-0"}}));
  EXPECT_EQ(receipt["reference"], "R-7");
  EXPECT_EQ(receipt["email"], "account@ornel.it");
  EXPECT_EQ(receipt["rejected"], Json::array());

  const auto seen = m_service.requests();
  ASSERT_EQ(seen.size(), 3u);  // the ticket, the document, the console (no trace file)
  const Json ticket = Json::parse(seen[0].body);
  // The ticket carries the account email and the name with its spaces trimmed.
  EXPECT_EQ(ticket["user"], (Json{{"email", "account@ornel.it"}, {"name", "Ada"}}));
  // The attachment name header is percent-encoded UTF-8, and the body is sent unchanged.
  EXPECT_EQ(seen[1].headers.at("x-filename"), "Doc%20%C3%9C.pdf");
  EXPECT_EQ(seen[1].body, "%PDF-1.7 bytes");
  EXPECT_TRUE(starts_with(seen[2].headers.at("x-filename"), "ornel-log-"));
  // The console log is uploaded with the home folder's user segment replaced by a marker.
  EXPECT_NE(seen[2].body.find("/Users/\xE2\x80\xA6/file"), std::string::npos);
  // A successful send saves the sender as two-space-indented JSON.
  EXPECT_EQ(testing::TempDir::read(data_dir() / "support-sender.json"),
            "{\n  \"email\": \"account@ornel.it\",\n  \"name\": \"Ada\"\n}");

  // A refused upload is listed; the request still succeeds.
  upload_status = 500;
  // Both uploads now get 500: the receipt lists the rejected attachments by their unencoded names,
  // document first, and the send still succeeds.
  const Json second =
      json(host.invoke("support-0", "support_send", Json{{"request", request}, {"source", "editor-0"}}));
  EXPECT_EQ(second["rejected"].size(), 2u);
  EXPECT_EQ(second["rejected"][0], "Doc \xC3\x9C.pdf");
}

TEST_F(SupportCommands, FormErrorsAndServiceErrorsAreJsonValues) {
  FakeHost& host = host_with_page({});
  const Json empty = {{"requestType", ""}, {"subject", ""}, {"message", ""}, {"email", ""}};
  // An empty form is refused locally: the error lists four field errors and no request reaches the
  // service.
  const auto refused =
      host.invoke("support-0", "support_send", Json{{"request", empty}, {"source", ""}});
  EXPECT_EQ(Json::parse(refused.error())["fields"].size(), 4u);
  EXPECT_TRUE(m_service.requests().empty());

  m_service.route("/api/inject/" + m_key + "/tickets", [](const HttpRequest&) {
    HttpResponse r;
    r.status = 429;
    r.body = R"({"message":"slow"})";
    return r;
  });
  const Json ok = {{"requestType", "commerciale"}, {"subject", "Prezzi"},
                   {"message", "Vorrei un preventivo."}, {"email", "a@b.it"},
                   {"includePdf", true}};
  // A 429 status maps to kind "quota" carrying the service's message, and a failed send saves no
  // sender file.
  EXPECT_EQ(host.invoke("support-0", "support_send", Json{{"request", ok}, {"source", "none"}}).error(),
            R"({"error":{"kind":"quota","message":"slow"},"fields":[]})");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "support-sender.json"));
  EXPECT_NE(host.invoke("support-0", "support_send", Json{{"source", "x"}}).error().find(
                "invalid args `request` for command `support_send`"),
            std::string::npos);
}

TEST_F(SupportCommands, TheManifestFromTheServiceOrItsErrorValue) {
  FakeHost& host = host_with_page({});
  // With no manifest route the server answers 404, which becomes a "server" error value.
  EXPECT_EQ(host.invoke("support-0", "support_manifest").error(), R"({"kind":"server","message":"404: not found"})");
  m_service.route("/api/inject/" + m_key + "/manifest", [](const HttpRequest&) {
    HttpResponse r;
    r.body = R"({"name":"S","types":[{"id":"tecnica","label":"Tecnica"}]})";
    return r;
  });
  EXPECT_EQ(json(host.invoke("support-0", "support_manifest"))["types"][0]["id"], "tecnica");
}

}  // namespace
}  // namespace ornel::commands
