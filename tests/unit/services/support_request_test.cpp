/*
 * Tests the support form: reading it, checking it and turning it into a ticket. It also covers the
 * service's replies to ticket creation and the JSON returned to the page: the receipt, send errors
 * and the saved sender file. The form helper fills only the four fields every case sets, leaving
 * the optional ones at their defaults.
 */
#include "services/support_request.h"

#include <gtest/gtest.h>

#include "support/http_server.h"
#include "support/temp_dir.h"

namespace ornel {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;

NewRequest form(std::string type, std::string email, std::string subject, std::string message) {
  NewRequest f;
  f.request_type = std::move(type);
  f.email = std::move(email);
  f.subject = std::move(subject);
  f.message = std::move(message);
  return f;
}

TEST(SupportRequest, FieldChecksInOrderWithTheirLimits) {
  // Errors come in the fixed order type, email, subject, message, with limit 0 where a rule has no
  // number.
  EXPECT_EQ(check_support_form(form("", "", "", "")),
            (std::vector<FieldError>{{"type", "required", 0},
                                     {"email", "required", 0},
                                     {"subject", "required", 0},
                                     {"message", "required", 0}}));
  const std::string ok_message(10, 'm');
  struct Case {
    std::string subject;
    std::string message;
    std::vector<FieldError> expected;
  };
  // Lengths are counted after trimming, so "  ab  " is 2 characters and too short. A subject takes
  // 3 to 160 and a message 10 to 20000, both bounds inclusive.
  const std::vector<Case> cases = {
      {"abc", ok_message, {}},
      {"ab", ok_message, {{"subject", "too_short", 3}}},
      {"  ab  ", ok_message, {{"subject", "too_short", 3}}},
      {std::string(160, 's'), ok_message, {}},
      {std::string(161, 's'), ok_message, {{"subject", "too_long", 160}}},
      {"abc", std::string(9, 'm'), {{"message", "too_short", 10}}},
      {"abc", std::string(20001, 'm'), {{"message", "too_long", 20000}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_support_form(form("tecnica", "a@b.c", c.subject, c.message)), c.expected)
        << c.subject.size() << " " << c.message.size();

  const std::string long_email = std::string(197, 'a') + "@b.c";  // 201 characters
  // The 201-character address is reported only as too long, not also as a malformed address.
  EXPECT_EQ(check_support_form(form("x", long_email, "abc", ok_message)),
            (std::vector<FieldError>{{"email", "too_long", 200}}));
  EXPECT_EQ(check_support_form(form("x", "nope", "abc", ok_message)),
            (std::vector<FieldError>{{"email", "email", 0}}));
  NewRequest named = form("x", "a@b.c", "abc", ok_message);
  // A name of only blanks counts as no name, while 201 characters go over the 200 limit.
  named.name = "   ";
  EXPECT_TRUE(check_support_form(named).empty());
  named.name = std::string(201, 'n');
  EXPECT_EQ(check_support_form(named), (std::vector<FieldError>{{"name", "too_long", 200}}));
}

TEST(SupportRequest, TheFormIsReadWithItsDefaults) {
  // Unknown keys are ignored, and absent optional fields take their defaults.
  auto read = read_new_request(Json{{"requestType", "tecnica"},
                                    {"subject", "s"},
                                    {"message", "m"},
                                    {"email", "e"},
                                    {"includePdf", true},
                                    {"other", 1}});
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->include_pdf);
  EXPECT_FALSE(read->include_logs);
  EXPECT_FALSE(read->name);
  EXPECT_EQ(read_new_request(Json{{"requestType", "x"}}).error(), "missing field `subject`");
  // A field of the wrong JSON type fails with an "invalid type" message.
  EXPECT_NE(read_new_request(Json{{"requestType", 1}}).error().find("invalid type: "),
            std::string::npos);
}

TEST(SupportRequest, TheTicketCarriesTrimmedFieldsAndDiagnosticsOnRequest) {
  // The ticket gets a trimmed type and subject, MEDIUM priority and the email from build_ticket's
  // second argument. A blank name is left out of user.
  NewRequest f = form(" tecnica", " a@b.c ", " Oggetto ", " messaggio lungo ");
  f.name = "  ";
  TicketContext context{"1.1.55", "it", "UA", "widget/1", "Debian; x86_64", std::nullopt,
                        "pdf.ornel.it"};
  Json ticket = build_ticket(f, "a@b.c", context);
  EXPECT_EQ(ticket["type"], "tecnica");
  EXPECT_EQ(ticket["subject"], "Oggetto");
  EXPECT_EQ(ticket["priority"], "MEDIUM");
  EXPECT_EQ(ticket["user"], (Json{{"email", "a@b.c"}}));
  EXPECT_EQ(ticket["context"]["app"], "Ornel PDF Editor 1.1.55");
  EXPECT_FALSE(ticket.contains("metadata"));
  EXPECT_FALSE(is_technical_request(f));  // the type is compared as sent

  // Diagnostics add a metadata object with the version, system, language and editor from the
  // context.
  f.include_diagnostics = true;
  ticket = build_ticket(f, "a@b.c", context);
  EXPECT_EQ(ticket["metadata"], (Json{{"Versione app", "1.1.55"},
                                      {"Sistema", "Debian; x86_64"},
                                      {"Lingua app", "it"},
                                      {"Editor", "pdf.ornel.it"}}));
}

TEST(SupportRequest, TicketRepliesFromTheService) {
  HttpServer server;
  SupportSettings settings{server.origin(), "pk_2", "app://t", "w"};
  TicketContext context{"1", "en", "UA", "w", "sys", std::nullopt, ""};
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> reference;  // none: an error
    std::string error;
  };
  // 200 and 201 with a non-empty reference succeed. A 201 body with an empty reference, or one
  // that is not JSON, is a Server error with a fixed message. 202 is a Server error carrying the
  // status and raw body, and 429 is Quota.
  const std::vector<Case> cases = {
      {201, R"({"reference":"R1","uploadToken":"t","confirmationSent":true})", "R1", ""},
      {200, R"({"reference":"R2","uploadToken":"t"})", "R2", ""},
      {201, R"({"reference":"","uploadToken":"t"})", std::nullopt,
       R"({"kind":"server","message":"risposta inattesa"})"},
      {201, "not json", std::nullopt, R"({"kind":"server","message":"risposta inattesa"})"},
      {202, R"({"reference":"R3","uploadToken":"t"})", std::nullopt,
       R"({"kind":"server","message":"202: {\"reference\":\"R3\",\"uploadToken\":\"t\"}"})"},
      {429, R"({"message":"slow down"})", std::nullopt,
       R"({"kind":"quota","message":"slow down"})"},
  };
  for (const Case& c : cases) {
    // Each case replaces the route's reply before calling create_ticket, so the last recorded
    // request belongs to the last case.
    server.route("/api/inject/pk_2/tickets", [c](const HttpRequest&) {
      HttpResponse r;
      r.status = c.status;
      r.body = c.body;
      return r;
    });
    auto created = create_ticket(settings, context, Json{{"type", "x"}});
    if (c.reference) {
      ASSERT_TRUE(created) << c.body;
      EXPECT_EQ(created->reference, *c.reference);
    } else {
      ASSERT_FALSE(created) << c.body;
      EXPECT_EQ(support_error_text(created.error()), c.error);
    }
  }
  EXPECT_EQ(server.requests().back().headers.at("content-type"), "application/json");
}

TEST(SupportRequest, ReceiptErrorValuesAndTheSenderFile) {
  // The receipt repeats the reference, the confirmation flag and the email, and lists the given
  // file names under rejected.
  EXPECT_EQ(support_receipt({"R", "t", false}, "a@b.c", {"console.txt"}),
            R"({"reference":"R","confirmationSent":false,"email":"a@b.c","rejected":["console.txt"]})");
  // Field errors leave error null, and a service error leaves fields empty.
  EXPECT_EQ(support_send_error(std::vector<FieldError>{{"type", "required", 0}}),
            R"({"error":null,"fields":[{"field":"type","code":"required","limit":0}]})");
  EXPECT_EQ(support_send_error(SupportError{SupportErrorKind::Network, {}}),
            R"({"error":{"kind":"network"},"fields":[]})");

  testing::TempDir dir;
  // The sender file is written into a folder that does not exist yet, with the name trimmed and
  // the JSON indented by two spaces.
  ASSERT_TRUE(write_support_sender(dir.path() / "nested", "a@b.c", "  Ada  "));
  EXPECT_EQ(testing::TempDir::read(dir.path() / "nested" / "support-sender.json"),
            "{\n  \"email\": \"a@b.c\",\n  \"name\": \"Ada\"\n}");
}

}  // namespace
}  // namespace ornel
