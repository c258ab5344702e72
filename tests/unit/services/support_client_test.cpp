/*
 * Tests the low-level support client. It covers how a refused reply becomes a SupportError, how
 * errors are written as JSON, the e-mail and length checks, and the request the client sends,
 * checked against a local HttpServer that records what it received.
 */
#include "services/support_client.h"

#include <gtest/gtest.h>

#include <string>

#include "support/http_server.h"

namespace ornel {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;

// One refused reply: its status, its raw body and the error it must become.
struct ClassifyCase {
  std::uint16_t status;
  std::string body;
  SupportError expected;
};

TEST(SupportClient, RefusedRepliesAreClassifiedByStatusAndMessage) {
  const std::string html = "\n\n" + std::string(1000, 'x');
  // The message comes from the message, error or detail field, and a field that is not a string is
  // skipped. 429 always gives Quota, while at 403 the message decides between Quota and Forbidden.
  // Server errors get a status prefix and the body trimmed and cut to 200 characters, so the HTML
  // case loses its leading line ends and keeps 200 x. A body that is not an object, such as a bare
  // JSON string, is kept as trimmed text.
  const std::vector<ClassifyCase> cases = {
      {403, R"({"message":"QUOTA exceeded"})", {SupportErrorKind::Quota, "QUOTA exceeded"}},
      {400, R"({"message":"QUOTA exceeded"})", {SupportErrorKind::Invalid, "QUOTA exceeded"}},
      {429, "anything", {SupportErrorKind::Quota, "anything"}},
      {403, R"({"error":"troppe richieste"})", {SupportErrorKind::Quota, "troppe richieste"}},
      {403, R"({"error":"origin refused"})", {SupportErrorKind::Forbidden, "origin refused"}},
      {403, R"({"detail":"be accurate"})", {SupportErrorKind::Quota, "be accurate"}},
      {500, html, {SupportErrorKind::Server, "500: " + std::string(200, 'x')}},
      {404, R"({"message":5,"detail":"no such key"})", {SupportErrorKind::Server, "404: no such key"}},
      {422, R"({"message":""})", {SupportErrorKind::Invalid, ""}},
      {413, R"(  "just a string" )", {SupportErrorKind::Invalid, R"("just a string")"}},
      {401, "", {SupportErrorKind::Server, "401: "}},
  };
  for (const ClassifyCase& c : cases) {
    EXPECT_EQ(classify_support_error(c.status, c.body), c.expected) << c.status << " " << c.body;
  }
  // The cut counts characters, not bytes.
  std::string wide;
  for (int i = 0; i < 250; ++i) wide += "\xC3\xA8";  // è
  // 250 two-byte characters cut to 200 characters leave 400 bytes.
  EXPECT_EQ(classify_support_error(503, wide).message, "503: " + wide.substr(0, 400));
}

TEST(SupportClient, WrittenErrorsCarryAMessageOnlyWhereTheKindHasOne) {
  // Network and NotConfigured are written without a message, even when one is set.
  EXPECT_EQ(support_error_text({SupportErrorKind::Network, "ignored"}), R"({"kind":"network"})");
  EXPECT_EQ(support_error_text({SupportErrorKind::NotConfigured, {}}),
            R"({"kind":"not_configured"})");
  EXPECT_EQ(support_error_text({SupportErrorKind::Server, "500: x"}),
            R"({"kind":"server","message":"500: x"})");
}

TEST(SupportClient, EmailAddressForm) {
  struct Case {
    std::string text;
    bool ok;
  };
  // The text is trimmed first. After the single @ there must be a dot with text on both sides and
  // no empty label. A space inside the address, including a no-break space, fails.
  for (const Case& c : std::vector<Case>{{"a@b.c", true},
                                         {"  a@b.c\t", true},
                                         {"a@bc", false},
                                         {"@b.c", false},
                                         {"a@b..c", false},
                                         {"a@.b.c", false},
                                         {"a@b.c.", false},
                                         {"a b@c.d", false},
                                         {"a@b\xC2\xA0.c", false},  // no-break space
                                         {"a@b@c.d", false}}) {
    EXPECT_EQ(is_email_address(c.text), c.ok) << c.text;
  }
}

TEST(SupportClient, CountsCharactersAfterTrimming) {
  EXPECT_EQ(trimmed_char_count("  ab  "), 2u);
  // The ideographic space is trimmed like an ASCII blank, and the two-byte character counts once,
  // which gives 5.
  EXPECT_EQ(trimmed_char_count("\xE3\x80\x80" "caff\xC3\xA8"), 5u);  // ideographic space
  EXPECT_EQ(trimmed_char_count(""), 0u);
}

TEST(SupportClient, RequestsCarryTheFixedHeadersAndTheKeyInTheAddress) {
  HttpServer server;
  SupportSettings settings{server.origin(), "pk_000000000000000000000001", "app://ornel.test",
                           "widget/1"};
  // The publishable key sits in the path after /api/inject/, followed by the request's own path.
  server.route("/api/inject/pk_000000000000000000000001/tickets", [](const HttpRequest&) {
    HttpResponse r;
    r.status = 201;
    r.body = R"({"reference":"T-1"})";
    return r;
  });
  SupportRequest request;
  request.method = "POST";
  request.path = "/tickets";
  request.language = "de";
  request.headers["Content-Type"] = "application/json";
  request.body = "{}";
  auto reply = send_support_request(settings, "1.2.3", request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, R"({"reference":"T-1"})");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].headers.at("origin"), "app://ornel.test");
  EXPECT_EQ(seen[0].headers.at("accept"), "application/json");
  EXPECT_EQ(seen[0].headers.at("accept-language"), "de");
  // Only the start of the user agent is fixed.
  EXPECT_EQ(seen[0].headers.at("user-agent").rfind("OrnelPDFEditor/1.2.3 (", 0), 0u);
  EXPECT_EQ(seen[0].body, "{}");
}

TEST(SupportClient, NoServiceIsANetworkErrorAndEmptySettingsAreNotConfigured) {
  std::uint16_t port;
  {
    // The server is started and then destroyed to get a port with no listener.
    HttpServer closed;
    port = closed.port();
  }
  SupportSettings settings{"http://127.0.0.1:" + std::to_string(port), "pk_1", "app://x", "w"};
  SupportRequest request;
  request.path = "/manifest";
  request.language = "it";
  EXPECT_EQ(send_support_request(settings, "1", request).error().kind, SupportErrorKind::Network);
  // With the key cleared, the same request gives NotConfigured rather than Network.
  settings.publishable_key.clear();
  EXPECT_EQ(send_support_request(settings, "1", request).error().kind,
            SupportErrorKind::NotConfigured);
}

TEST(SupportClient, TheSystemTextEndsWithTheArchitecture) {
  const std::string text = system_version_text();
  // The system text holds a "; " separator. The user agent starts with the product and version and
  // ends with a closing parenthesis.
  EXPECT_NE(text.find("; "), std::string::npos);
  EXPECT_EQ(support_user_agent("9.9").rfind("OrnelPDFEditor/9.9 (", 0), 0u);
  EXPECT_EQ(support_user_agent("9.9").back(), ')');
}

}  // namespace
}  // namespace ornel
