/*
 * Tests four things about the support request page: the data object built from the query and the
 * UI language, and how that object is embedded in the page's script. It also covers the sender
 * name and trace checks, which read files from a data directory, and the local address that opens
 * the page. Each step is checked with fixed inputs, using a temporary directory for the file-based
 * checks.
 */
#include "ui/support_page.h"

#include <gtest/gtest.h>

#include "host/local_url.h"
#include "support/temp_dir.h"
#include "ui/support_window.h"

namespace ornel {
namespace {

// Pulls the JSON literal assigned to `const D = ` out of the page. It relies on the literal ending
// at the first ";\n" after the marker.
Json data_of(const std::string& html) {
  const std::string marker = "const D = ";
  const std::size_t at = html.find(marker);
  EXPECT_NE(at, std::string::npos);
  const std::size_t end = html.find(";\n", at);
  return Json::parse(html.substr(at + marker.size(), end - at - marker.size()));
}

TEST(SupportPage, TheDataFollowsTheQueryAndTheLanguage) {
  struct Case {
    std::string kind;
    std::string tipo;
  };
  // Only the exact string "commerciale" is kept. A change of case, a trailing space or an empty
  // kind all fall back to "tecnica".
  for (const Case& c : std::vector<Case>{{"commerciale", "commerciale"},
                                         {"Commerciale", "tecnica"},
                                         {"commerciale ", "tecnica"},
                                         {"", "tecnica"}}) {
    SupportPageInputs inputs;
    inputs.kind = c.kind;
    EXPECT_EQ(support_page_data(inputs, kEnglish)["tipo"], c.tipo) << c.kind;
  }
  SupportPageInputs inputs{"tecnica", "editor-3", std::string("a.pdf"), true, "Ada", "https://p"};
  const Json data = support_page_data(inputs, kGerman);
  EXPECT_EQ(data["types"][0], (Json{{"id", "tecnica"}, {"label", "Technischer Support"}}));
  EXPECT_EQ(data["types"][1]["label"], "Vertrieb");
  // The German table carries 41 labelled texts for the page script.
  EXPECT_EQ(data["texts"].size(), 41u);
  EXPECT_EQ(data["texts"]["send"], "Anfrage senden");
  EXPECT_EQ(data["pdfName"], "a.pdf");
  inputs.pdf_name = "";
  // An empty PDF name is sent as JSON null, not as an empty string.
  EXPECT_EQ(support_page_data(inputs, kGerman)["pdfName"], nullptr);
}

TEST(SupportPage, ValuesCannotLeaveTheScript) {
  SupportPageInputs inputs;
  inputs.source = "</script><script>alert(1)</script>";
  inputs.sender_name = "\"Ada\"";
  const std::string html = support_page_html(inputs, kItalian);
  // The script-closing sequence must not appear literally in the page. Yet the value parsed back
  // from the data equals the original, so it is escaped only inside the JSON.
  EXPECT_EQ(html.find("</script><script>alert"), std::string::npos);
  EXPECT_EQ(data_of(html)["source"], inputs.source);
  EXPECT_NE(html.find("<title>Richiedi assistenza</title>"), std::string::npos);
  EXPECT_NE(html.find("lang=\"it\""), std::string::npos);
}

TEST(SupportPage, TheRememberedSenderAndTheTrace) {
  testing::TempDir dir;
  // With no sender file the name is empty.
  EXPECT_EQ(remembered_sender_name(dir.path()), "");
  dir.write("support-sender.json", R"({"email":"a@b.it","name":"Ada"})");
  EXPECT_EQ(remembered_sender_name(dir.path()), "Ada");
  dir.write("support-sender.json", R"({"name":"Ada"})");
  // A stored name without an email is not remembered.
  EXPECT_EQ(remembered_sender_name(dir.path()), "");
  EXPECT_FALSE(mcp_trace_present(dir.path()));
  dir.write("trace.jsonl", "");
  // An existing but empty trace file does not count as a trace.
  EXPECT_FALSE(mcp_trace_present(dir.path()));
  dir.write("trace.jsonl", "{}\n");
  EXPECT_TRUE(mcp_trace_present(dir.path()));
}

TEST(SupportWindow, TheAddressCarriesTheKindAndTheSourceEncoded) {
  EXPECT_EQ(support_page_address("tecnica", "editor-2"),
            host::local_page_url("assistenza", std::string_view("tipo=tecnica&da=editor-2")));
  // A space becomes %20 and "&" becomes %26, so the source value cannot add a second query
  // parameter.
  EXPECT_NE(support_page_address("a b", "x&y").find("tipo=a%20b&da=x%26y"), std::string::npos);
}

}  // namespace
}  // namespace ornel
