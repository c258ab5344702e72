// The support window of the real program under Xvfb: asked for from the editor double's page,
// its page fetches the request types from a support service on 127.0.0.1 and asks the editor
// window it came from for the signed-in account; a request typed into it with real keys
// reaches the service with its attachments, and the page shows what the service answered.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop_e2e_support.h"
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

namespace fs = std::filesystem;

// The key under which the service accepts this program's requests (config/support.json).
constexpr const char* kKeyPath = "/api/inject/pk_5c1e0b7a9d2f4e6a8b3c1d0e";
constexpr std::string_view kSupportTitle = "Richiedi assistenza";

// Stopped before the servers go, whatever the test's outcome.
struct StopAtEnd {
  pid_t pid;
  ~StopAtEnd() { DesktopProgram::stop(pid); }
};

std::uint32_t le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  return v;
}

// The name and the data of the first entry of a ZIP archive that stores it uncompressed.
std::pair<std::string, std::string> stored_entry(std::string_view zip) {
  if (zip.size() < 30 || le(zip, 0, 4) != 0x04034B50u || le(zip, 8, 2) != 0) return {};
  const std::size_t size = le(zip, 18, 4);
  const std::size_t name = le(zip, 26, 2);
  const std::size_t extra = le(zip, 28, 2);
  return {std::string(zip.substr(30, name)), std::string(zip.substr(30 + name + extra, size))};
}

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
  StopAtEnd stop_at_end{pid};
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

// A technical request typed by a user who is not signed in: the first send meets a service
// that refuses it for too many requests, the second goes through with the open PDF, the
// editor's console log and the MCP trace.
TEST(SupportWindow, ARequestTypedIntoTheFormReachesTheServiceWithItsAttachments) {
  const std::string tickets = std::string(kKeyPath) + "/tickets";
  const std::string attachments = tickets + "/ORN-4821/attachments";
  HttpServer service;
  service.route(std::string(kKeyPath) + "/manifest", [](const HttpRequest&) {
    return HttpResponse{200, "application/json",
                        R"({"name":"Ornel","types":[{"id":"tecnica","label":"Problema tecnico"},)"
                        R"({"id":"commerciale","label":"Vendite"}]})",
                        {}};
  });
  std::atomic<int> ticket_calls{0};
  service.route(tickets, [&ticket_calls](const HttpRequest&) {
    if (ticket_calls++ == 0)
      return HttpResponse{429, "application/json", R"({"message":"troppe richieste"})", {}};
    return HttpResponse{201, "application/json",
                        R"({"reference":"ORN-4821","uploadToken":"tok-77","confirmationSent":true})",
                        {}};
  });
  // The service does not take the trace's archive.
  service.route(attachments, [](const HttpRequest& request) {
    const auto name = request.headers.find("x-filename");
    if (name != request.headers.end() && name->second.starts_with("ornel-mcp-"))
      return HttpResponse{415, "application/json", R"({"message":"formato"})", {}};
    return HttpResponse{201, "application/json", "{}", {}};
  });
  ::setenv("ORNEL_DEV_SUPPORT_ORIGIN", service.origin().c_str(), 1);

  TempDir dir;
  EditorDouble editor;
  DesktopProgram program(dir / "home", editor.origin());
  const fs::path mcp = program.data_dir() / "mcp";
  fs::create_directories(mcp);
  testing::write_file(mcp / "trace.1.jsonl", "{\"older\":1}\n");
  testing::write_file(mcp / "trace.jsonl",
            R"({"tool":"open","arguments":{"path":"C:\\Users\\bob\\Desktop\\a.pdf"}})"
            "\n");
  fs::create_directories(dir / "docs");
  const std::string pdf = testing::pdf_like(40 * 1024, 7);
  // The document's name reaches the page's data; what it holds must not stop the page's script.
  const fs::path document = dir / "docs" / "<!--<script>fattura è.pdf";
  testing::write_file(document, pdf);

  const pid_t pid = program.start({document.string()});
  StopAtEnd stop_at_end{pid};
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("loaded"), 60s)) << "no editor page";
  ASSERT_TRUE(editor.wait_report(EditorDouble::event("file"), 30s)) << "the PDF did not arrive";
  const auto logged = editor.run(
      {{"action", "eval"},
       {"code", R"(console.warn('apertura di C:\\Users\\ada\\Documenti\\x.pdf fallita'); true)"}},
      20s);
  ASSERT_TRUE(logged && logged->value("ok", false)) << logged.value_or(Json()).dump();
  const auto asked = editor.run({{"action", "invoke"},
                                 {"cmd", "run_menu_command"},
                                 {"args", {{"id", "help.support.tecnica"}}}},
                                20s);
  ASSERT_TRUE(asked && asked->value("ok", false)) << asked.value_or(Json()).dump();
  // The page has run its start-up once it asked for the manifest; the focus is then in the
  // e-mail field, which the account (nobody is signed in) leaves empty.
  ASSERT_TRUE(service.wait_for(std::string(kKeyPath) + "/manifest", 60s))
      << "the support page's script did not run";

  // What the window shows: everything selected and copied, as a user would.
  auto page_text_with = [](std::string_view needle) -> std::string {
    std::string last;
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < end;) {
      if (testing::send_keys(kSupportTitle, "{ctrl+a}{ctrl+c}"))
        last = testing::clipboard_text().value_or("");
      if (last.find(needle) != std::string::npos) return last;
      std::this_thread::sleep_for(100ms);
    }
    return last;
  };

  // E-mail, name, subject, message; past the four attachment and diagnostics boxes to the
  // consent box; past the privacy link and Cancel to Send.
  ASSERT_TRUE(testing::send_keys(kSupportTitle,
                                 "ada@esempio.it{Tab}Ada Rossi{Tab}Stampa vuota{Tab}"
                                 "La stampa esce bianca.{Return}Seconda riga.{Tab}"
                                 "{Tab}{Tab}{Tab}{Tab}{space}{Tab}{Tab}{Tab}{Return}"));
  const auto refused = service.wait_for(tickets, 30s);
  ASSERT_TRUE(refused) << "the form was not sent";
  const std::string quota = page_text_with("Hai aperto troppe richieste in poco tempo");
  EXPECT_NE(quota.find("Hai aperto troppe richieste in poco tempo: riprova più tardi."),
            std::string::npos)
      << quota;
  EXPECT_EQ(quota.find("Richiesta inviata"), std::string::npos) << quota;
  EXPECT_NE(quota.find("Allega il PDF aperto (<!--<script>fattura è.pdf)"), std::string::npos) << quota;
  EXPECT_FALSE(fs::exists(program.data_dir() / "support-sender.json"));

  // Send again: what was typed is still there.
  ASSERT_TRUE(testing::send_keys(kSupportTitle, "{Return}"));
  const auto sent = service.wait_for(tickets, 30s, 1);
  ASSERT_TRUE(sent) << "the form was not sent again";
  const std::string done = page_text_with("Richiesta inviata");

  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(sent->headers.at("content-type"), "application/json");
  EXPECT_EQ(sent->headers.at("origin"), "app://ornel.pdf-desktop");
  EXPECT_EQ(sent->body, refused->body);
  const Json ticket = Json::parse(sent->body, nullptr, false);
  ASSERT_TRUE(ticket.is_object()) << sent->body;
  EXPECT_EQ(ticket.value("type", ""), "tecnica");
  EXPECT_EQ(ticket.value("subject", ""), "Stampa vuota");
  EXPECT_EQ(ticket.value("message", ""), "La stampa esce bianca.\nSeconda riga.");
  EXPECT_EQ(ticket.value("priority", ""), "MEDIUM");
  EXPECT_EQ(ticket.value("user", Json()), Json({{"email", "ada@esempio.it"}, {"name", "Ada Rossi"}}));
  EXPECT_EQ(ticket["context"].value("app", ""), "Ornel PDF Editor 1.1.55");
  EXPECT_EQ(ticket["context"].value("locale", ""), "it");
  EXPECT_EQ(ticket["metadata"].value("Editor", ""), "127.0.0.1") << sent->body;

  // The attachments, in order: the PDF as it is on disk, the console log and the trace, each
  // in a one-entry archive without the user names of their paths.
  std::vector<HttpRequest> uploads;
  for (std::size_t i = 0; i < 3; ++i) {
    if (auto upload = service.wait_for(attachments, 20s, i)) uploads.push_back(*upload);
  }
  ASSERT_EQ(uploads.size(), 3u);
  std::size_t upload_count = 0;
  for (const HttpRequest& r : service.requests()) upload_count += r.path == attachments;
  EXPECT_EQ(upload_count, 3u) << "the refused request uploaded attachments";
  for (const HttpRequest& upload : uploads) {
    EXPECT_EQ(upload.headers.at("x-upload-token"), "tok-77");
    EXPECT_EQ(upload.headers.at("content-type"), "application/octet-stream");
  }
  // A name that is not printable ASCII travels percent-encoded.
  EXPECT_EQ(uploads[0].headers.at("x-filename"), "%3C%21--%3Cscript%3Efattura%20%C3%A8.pdf");
  EXPECT_TRUE(uploads[0].body == pdf) << "the PDF's bytes changed on the way";
  EXPECT_TRUE(uploads[1].headers.at("x-filename").starts_with("ornel-log-"));
  const auto [log_name, log_text] = stored_entry(uploads[1].body);
  EXPECT_EQ(log_name, "console.txt");
  EXPECT_NE(log_text.find("WARN apertura di C:\\Users\\…\\Documenti\\x.pdf fallita"),
            std::string::npos)
      << log_text;
  EXPECT_EQ(log_text.find("ada"), std::string::npos) << log_text;
  const std::string trace_name = uploads[2].headers.at("x-filename");
  EXPECT_TRUE(trace_name.starts_with("ornel-mcp-"));
  const auto [trace_entry, trace_text] = stored_entry(uploads[2].body);
  EXPECT_EQ(trace_entry, "mcp-trace.jsonl");
  EXPECT_EQ(trace_text,
            "{\"older\":1}\n"
            R"({"tool":"open","arguments":{"path":"C:\Users\…\Desktop\a.pdf"}})"
            "\n");

  // The result the user sees, with the attachment the service did not take.
  EXPECT_NE(done.find("Richiesta inviata"), std::string::npos) << done;
  EXPECT_NE(done.find("ORN-4821"), std::string::npos) << done;
  EXPECT_NE(done.find("Ti abbiamo scritto a ada@esempio.it: conserva l’email, il supporto ti "
                      "risponderà lì."),
            std::string::npos)
      << done;
  EXPECT_NE(done.find("Non accettati (formato o dimensione): " + trace_name), std::string::npos)
      << done;
  EXPECT_EQ(done.find("Hai aperto troppe richieste"), std::string::npos) << done;
  EXPECT_EQ(testing::read_file(program.data_dir() / "support-sender.json"),
            "{\n  \"email\": \"ada@esempio.it\",\n  \"name\": \"Ada Rossi\"\n}");

  // The focus is on Close: Return closes the window.
  ASSERT_TRUE(testing::send_keys(kSupportTitle, "{Return}"));
  EXPECT_TRUE(testing::wait_windows(
      [](const auto&) { return testing::shown_windows_titled(kSupportTitle).empty(); }, 10s))
      << "the support window stayed open";

  ::unsetenv("ORNEL_DEV_SUPPORT_ORIGIN");
}

}  // namespace
}  // namespace ornel
