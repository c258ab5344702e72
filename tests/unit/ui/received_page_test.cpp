/*
 * Tests the received-file notice. received_notice_html builds the page in a given language, with
 * the file name escaped and not used as a template slot. local_page_handler serves "/ricevuto"
 * using the latest path stored in the ReceivedPdfs state, and shows only the file name.
 */
#include "ui/received_page.h"

#include <gtest/gtest.h>

#include "shell/states.h"
#include "support/fake_host.h"
#include "ui/local_page_handler.h"

namespace ornel {
namespace {

using testing::FakeHost;

TEST(ReceivedNoticePage, TextsOfTheLanguageAndTheNameShownLiterally) {
  // The name contains markup, quotes, an ampersand and a slot-like "{5}".
  const std::string page = received_notice_html(kGerman, "a<b & 'c' {5}.pdf");
  EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(page.find("Datei empfangen"), std::string::npos);
  EXPECT_NE(page.find("title=\"Schließen\" aria-label=\"Schließen\""), std::string::npos);
  EXPECT_NE(page.find(">Öffnen</button>"), std::string::npos);
  EXPECT_NE(page.find("Diese Meldung nicht mehr anzeigen"), std::string::npos);
  // Escaped, and a slot marker inside the name is not filled.
  const std::string name = "a&lt;b &amp; &#39;c&#39; {5}.pdf";
  EXPECT_NE(page.find("<span class=\"nome\" title=\"" + name + "\">" + name + "</span>"),
            std::string::npos);
  EXPECT_NE(page.find("src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
  // No slot marker is left on the page.
  EXPECT_EQ(page.find("{6}"), std::string::npos);
}

TEST(ReceivedNoticePage, ServedWithTheLatestReceivedFile) {
  host::AppSpec spec;
  register_desktop_states(*spec.states);
  FakeHost host(std::move(spec));
  host::SchemeRequest request;
  request.path = "/ricevuto";
  // Before any file is received, the name span is empty.
  EXPECT_NE(local_page_handler(host, request).body.find("<span class=\"nome\" title=\"\"></span>"),
            std::string::npos);
  **host.state<ReceivedPdfs>()->latest.lock() = "/in/Fattura 12.pdf";
  const host::SchemeResponse response = local_page_handler(host, request);
  EXPECT_EQ(response.status, 200);
  // Only the last path component is shown; the directory is dropped.
  EXPECT_NE(response.body.find(">Fattura 12.pdf</span>"), std::string::npos);
}

}  // namespace
}  // namespace ornel
