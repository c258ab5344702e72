// The session as an assistant sees it: handshake, version negotiation, the `_meta` checks,
// malformed lines, the method table and the session records.
#include <gtest/gtest.h>

#include "mcp/server_info.h"
#include "mcp_fakes.h"

namespace ornel::mcp::testing {
namespace {

// Each case starts a fresh Harness, so every initialize is the first request of its session. A
// known version is echoed back. Any other string, whether later, earlier or not a date at all,
// gets 2025-11-25. For example, 2026-07-28 is answered with 2025-11-25 here, although later tests
// accept it in `_meta` for stateless requests.
TEST(McpSession, InitializeNegotiatesTheVersionAndDescribesTheServer) {
  struct Case {
    const char* requested;
    const char* answered;
  };
  const Case cases[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"},
                        {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
                        {"2026-07-28", "2025-11-25"}, {"2027-01-01", "2025-11-25"},
                        {"2024-10-07", "2025-11-25"}, {"junk", "2025-11-25"}};
  for (const Case& c : cases) {
    Harness h;
    Json answer = h.initialize(c.requested);
    // ASSERT ends the loop on an error answer and prints the requested version with the whole
    // frame, so the case that failed is visible.
    ASSERT_TRUE(answer.contains("result")) << c.requested << answer.dump();
    const Json& r = answer["result"];
    EXPECT_EQ(r["protocolVersion"], c.answered) << c.requested;
    // The capabilities object is compared whole, so any added capability fails this line.
    EXPECT_EQ(r["capabilities"], Json::parse(R"({"tools":{"listChanged":true}})"));
    EXPECT_EQ(r["serverInfo"]["name"], "ornel-pdf-locale");
    EXPECT_EQ(r["serverInfo"]["version"], "1.1.55");
    // The instructions text is checked only by its length, so any change to that text must update
    // this count.
    EXPECT_EQ(r["instructions"].get<std::string>().size(), 1723U);
  }
}

// The title comes from the language passed in; the English info has no "icons" key at all.
TEST(McpSession, ServerTitleFollowsTheLanguage) {
  EXPECT_EQ(get_server_info(kGerman)["serverInfo"]["title"], "Ornel PDF (lokal)");
  EXPECT_EQ(get_server_info(kItalian)["serverInfo"]["title"], "Ornel PDF (locale)");
  EXPECT_FALSE(get_server_info(kEnglish)["serverInfo"].contains("icons"));
}

// Only start() runs here, with no initialize. The session is still waiting for the handshake while
// every request below is sent.
TEST(McpSession, BeforeInitializePingIsAnsweredAndOtherRequestsAreRefused) {
  Harness h;
  h.start();
  // Ping is the one request answered before the handshake.
  EXPECT_EQ(h.request(1, "ping")["result"], Json::object());

  Json refused = h.request(2, "tools/list");
  EXPECT_EQ(refused["error"]["code"], -32022);
  EXPECT_EQ(refused["error"]["message"], "Unsupported protocol version");
  // The error data lists five supported versions, one more than initialize will echo.
  EXPECT_EQ(refused["error"]["data"]["supported"].size(), 5U);

  // When `_meta` names a version the server does not know, the error data echoes that string under
  // "requested".
  Json unknown = h.request(3, "tools/list", {{"_meta", {{kMetaProtocolVersion, "1999-01-01"}}}});
  EXPECT_EQ(unknown["error"]["data"]["requested"], "1999-01-01");

  Json malformed = h.request(4, "tools/list", {{"_meta", {{kMetaProtocolVersion, 7}}}});
  // A non-string version is a parameter error (JSON-RPC -32602), not the unsupported-version
  // error.
  EXPECT_EQ(malformed["error"]["code"], -32602);

  // Naming a version in `_meta` is not enough for server/discover. The error message names the
  // missing client-capabilities field.
  Json discover =
      h.request(5, "server/discover", {{"_meta", {{kMetaProtocolVersion, "2026-07-28"}}}});
  EXPECT_EQ(discover["error"]["message"],
            "request _meta is missing or has malformed required fields: "
            "io.modelcontextprotocol/clientCapabilities");
  // With both `_meta` fields present, discover answers before initialize, giving the same five
  // versions and the server name.
  Json discovered = h.request(
      6, "server/discover",
      {{"_meta",
        {{kMetaProtocolVersion, "2026-07-28"}, {kMetaClientCapabilities, Json::object()}}}});
  EXPECT_EQ(discovered["result"]["supportedVersions"].size(), 5U);
  EXPECT_EQ(discovered["result"]["serverInfo"]["name"], "ornel-pdf-locale");

  // Still waiting for the handshake: initialize now works.
  Json init = h.request(7, "initialize",
                        {{"protocolVersion", "2025-03-26"}, {"capabilities", Json::object()}});
  // None of the refused requests above closed the session, so the late initialize is answered with
  // the version it asked for.
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-03-26");
}

// Each case is a first line that cannot start a session: end of input, a notification, a response,
// or text that is not JSON. In every case the process must exit, write exactly one stderr line
// with the fixed prefix, and leave no trace record.
TEST(McpSession, HandshakeFailuresEndTheProcessWithOneLineAndNoRecord) {
  const std::vector<std::string> first_lines = {
      "",  // end of input at once
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":9,"result":{}})",
      "this is not json",
  };
  for (const std::string& line : first_lines) {
    Harness h;
    ::testing::internal::CaptureStderr();
    h.start();
    // The empty case sends nothing, so end_input alone ends the input before any line arrives.
    if (!line.empty()) h.send_raw(line);
    h.session->end_input();
    // wait_exit must report an exit; a session still waiting here fails the case.
    ASSERT_TRUE(h.wait_exit()) << line;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("Ornel MCP: avvio non riuscito: ")) << err;
    // One newline in all of stderr means the failure is reported as a single line, with nothing
    // before or after it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // Not even a start record is written when the handshake fails.
    EXPECT_TRUE(h.trace().empty()) << line;
  }
}

TEST(McpSession, MalformedLinesAreAnsweredAndTheSessionGoesOn) {
  Harness h;
  h.initialize();
  h.send_raw("{not json");
  // wait_for scans the frames for a JSON-RPC parse error (-32700). The answer carries a null id
  // because no id could be read from the broken line.
  Json parse = h.sink->wait_for(
      [](const Json& f) { return f.contains("error") && f["error"]["code"] == -32700; });
  ASSERT_FALSE(parse.is_null());
  EXPECT_TRUE(parse["id"].is_null());

  // Without "jsonrpc" the line is an invalid request (-32600), but its readable id 5 is still used
  // for the answer.
  h.send_raw(R"({"id":5,"method":"ping"})");  // no "jsonrpc"
  EXPECT_EQ(h.sink->wait_answer(5)["error"]["code"], -32600);
  // An object is not a valid id, so the invalid-request answer carries a null id.
  h.send_raw(R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})");
  EXPECT_FALSE(h.sink
                   ->wait_for([](const Json& f) {
                     return f.contains("error") && f["error"]["code"] == -32600 &&
                            f["id"].is_null();
                   })
                   .is_null());
  // The blank line is not checked for an answer. The pings after it show that the session still
  // reads and answers.
  h.send_raw("   ");
  EXPECT_EQ(h.request(6, "ping")["result"], Json::object());
  // String ids are echoed unchanged.
  EXPECT_EQ(h.request("text-id", "ping")["id"], "text-id");
}

TEST(McpSession, MethodTableAnswers) {
  Harness h;
  h.initialize();
  struct Case {
    const char* method;
    const char* result;  // expected result, or null for method-not-found
  };
  const Case cases[] = {
      {"ping", "{}"},
      {"completion/complete", R"({"completion":{"values":[]}})"},
      {"prompts/list", R"({"prompts":[]})"},
      {"resources/list", R"({"resources":[]})"},
      {"resources/templates/list", R"({"resourceTemplates":[]})"},
      {"logging/setLevel", nullptr},
      {"prompts/get", nullptr},
      {"resources/read", nullptr},
      {"resources/subscribe", nullptr},
      {"resources/unsubscribe", nullptr},
      {"tasks/get", nullptr},
      {"tasks/update", nullptr},
      {"tasks/cancel", nullptr},
      {"subscriptions/listen", nullptr},
      {"no/such/method", nullptr},
  };
  // Pre-increment gives ids 101, 102 and so on, one distinct id per case.
  int id = 100;
  for (const Case& c : cases) {
    Json answer = h.request(++id, c.method);
    if (c.result != nullptr) {
      EXPECT_EQ(answer["result"], Json::parse(c.result)) << c.method;
    } else {
      // Method-not-found is -32601, and its message is the method name itself.
      EXPECT_EQ(answer["error"]["code"], -32601) << c.method;
      EXPECT_EQ(answer["error"]["message"], c.method);
    }
  }
  // A second initialize after the handshake is answered again, this time with the version it
  // requests.
  Json again = h.request(++id, "initialize",
                         {{"protocolVersion", "2024-11-05"}, {"capabilities", Json::object()}});
  EXPECT_EQ(again["result"]["protocolVersion"], "2024-11-05");
}

// The session was initialized with 2025-06-18. Requests whose `_meta` names 2026-07-28 are handled
// under that newer version: ping becomes unknown there, while subscriptions/listen, refused in the
// method table above, returns a listener id.
TEST(McpSession, StatelessRequestsNeedTheirMetaAndLosePing) {
  Harness h;
  h.initialize("2025-06-18");
  const Json meta = {{kMetaProtocolVersion, "2026-07-28"},
                     {kMetaClientCapabilities, Json::object()}};
  Json ping = h.request(1, "ping", {{"_meta", meta}});
  EXPECT_EQ(ping["error"]["code"], -32601);
  EXPECT_EQ(ping["error"]["message"], "ping");
  Json listen = h.request(2, "subscriptions/listen", {{"_meta", meta}});
  EXPECT_TRUE(listen["result"].contains("listenerId"));

  // Without the client-capabilities field the request fails as invalid params.
  Json missing = h.request(3, "prompts/list", {{"_meta", {{kMetaProtocolVersion, "2026-07-28"}}}});
  EXPECT_EQ(missing["error"]["code"], -32602);
  // Both fields are malformed here, yet the message names only the protocol-version field.
  Json none = h.request(4, "prompts/list",
                        {{"_meta", {{kMetaClientCapabilities, 3}, {kMetaProtocolVersion, 5}}}});
  EXPECT_EQ(none["error"]["message"],
            "request _meta is missing or has malformed required fields: "
            "io.modelcontextprotocol/protocolVersion");
  // A request naming an older version is served under it.
  EXPECT_EQ(h.request(5, "ping", {{"_meta", {{kMetaProtocolVersion, "2024-11-05"}}}})["result"],
            Json::object());
}

// A known version in the `_meta` of the very first request stands in for the handshake. Requests
// after it, even without `_meta`, are served.
TEST(McpSession, AKnownVersionInMetaStartsTheSessionWithoutInitialize) {
  Harness h;
  h.start();
  Json answer = h.request(
      1, "tools/call",
      call_params("pdf_get_text", Json::object(), {{kMetaProtocolVersion, "2025-06-18"}}));
  // The call must produce a result frame, not a JSON-RPC error.
  ASSERT_TRUE(answer.contains("result")) << answer.dump();
  EXPECT_EQ(h.request(2, "ping")["result"], Json::object());
  h.session->end_input();
  ASSERT_TRUE(h.wait_exit());
  auto records = h.trace();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front()["kind"], "session");
  // No initialize supplied client information, so the session record has an empty client.
  EXPECT_EQ(records.front()["client"], "");
  EXPECT_EQ(records.back()["event"], "end");
}

TEST(McpSession, SessionRecordsFrameTheSession) {
  Harness h;
  // Fixed roots set before the handshake appear in the start record.
  h.server->fixed_roots = {"/srv/one", "/srv/two"};
  h.initialize();
  h.session->end_input();
  ASSERT_TRUE(h.wait_exit());
  auto records = h.trace();
  // A session with no tool calls leaves exactly two records, start and end.
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0]["event"], "start");
  EXPECT_EQ(records[0]["client"], "tester 9.1");
  EXPECT_EQ(records[0]["version"], "1.1.55");
  EXPECT_EQ(records[0]["roots"], Json::parse(R"(["/srv/one","/srv/two"])"));
  // The session id "4242" comes from the Harness.
  EXPECT_EQ(records[0]["session"], "4242");
  // The end record's ts is copied from the record itself, so this checks that the record has
  // exactly these four keys and no more.
  EXPECT_EQ(
      records[1],
      (Json{{"event", "end"}, {"kind", "session"}, {"session", "4242"}, {"ts", records[1]["ts"]}}));
}

// pdf_split is started and then left running. The loop polls up to 200 times at 5 ms, about one
// second, until the session reports a request in flight.
TEST(McpSession, ClientCancellationEndsTheRequest) {
  Harness h;
  h.initialize();
  h.send(Json{{"jsonrpc", "2.0"},
              {"id", 77},
              {"method", "tools/call"},
              {"params", call_params("pdf_split")}});
  // The request is running; a cancel for another id changes nothing.
  for (int i = 0; i < 200 && h.session->requests_in_flight() == 0; ++i)
    std::this_thread::sleep_for(5ms);
  // A cancel for id 78 matches nothing. During the next 100 ms no answer for 77 may appear.
  h.send(Json{
      {"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 78}}}});
  EXPECT_TRUE(h.sink->wait_answer(77, 100ms).is_null());
  h.send(Json{{"jsonrpc", "2.0"},
              {"method", "notifications/cancelled"},
              {"params", {{"requestId", 77}, {"reason", "user"}}}});
  // A cancelled call is answered as a tool result with isError true, not as a JSON-RPC error.
  Json answer = h.sink->wait_answer(77);
  EXPECT_EQ(answer["result"]["isError"], true);
  EXPECT_EQ(answer["result"]["content"][0]["text"], "The operation was cancelled.");
  auto records = h.trace();
  // The last trace record is the response to the cancelled call, marked as an error.
  EXPECT_EQ(records.back()["kind"], "response");
  EXPECT_EQ(records.back()["isError"], true);
}

// Lines written at once, before the session started and while it catches up: every answer
// comes in the order of its request, and a list written from its stored text has the bytes
// of the same answer written as JSON.
TEST(McpSession, PipelinedRequestsAreAnsweredInTheirOrder) {
  // The test repeats five times because an ordering fault may show up in only some runs.
  for (int round = 0; round < 5; ++round) {
    Harness h;
    // The bridge is ready before start, so tools/list has tools to offer from the first request.
    h.state->set(BridgeReady{EditorReady{"2.0", 1, {"info"}, {}}});
    h.start();
    // The initialize, the notification and all 300 requests are written before any answer is
    // awaited.
    h.send(Json{{"jsonrpc", "2.0"},
                {"id", 0},
                {"method", "initialize"},
                {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()}}}});
    h.send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    constexpr int kRequests = 300;
    // i % 3 picks the method: 1 gives tools/list, 2 gives prompts/list and 0 gives ping. For
    // example, ids 1, 4 and 7 are tools/list.
    const std::array<std::string_view, 3> methods = {"ping", "tools/list", "prompts/list"};
    for (int i = 1; i <= kRequests; ++i) {
      h.send(Json{{"jsonrpc", "2.0"},
                  {"id", i},
                  {"method", methods[static_cast<std::size_t>(i) % methods.size()]}});
    }
    // Waiting for id 300 is enough only because answers come in request order, so every earlier
    // answer is already written.
    ASSERT_FALSE(h.sink->wait_answer(kRequests).is_null());
    const std::vector<std::string> raw = h.sink->raw();
    // There are 301 frames: the initialize answer with id 0 plus the 300 requests. The initialized
    // notification gets no answer.
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(kRequests) + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const Json frame = Json::parse(raw[i]);
      // Frame i must carry id i; a single answer out of order fails the round.
      ASSERT_EQ(frame["id"], i) << round;
      // Each frame's raw bytes must equal the compact dump of its parsed JSON, including the
      // tools/list answers built from stored text.
      EXPECT_EQ(raw[i], dump_compact(frame)) << i;
      // These are the tools/list frames; each must list the same four tools.
      if (i > 0 && i % 3 == 1) {
        EXPECT_EQ(frame["result"]["tools"].size(), 4U) << i;
      }
    }
  }
}

// Id 5 is still in flight with pdf_split. The loop waits up to about one second for it to start.
TEST(McpSession, ARequestIdInFlightCannotBeReused) {
  Harness h;
  h.initialize();
  h.send(Json{{"jsonrpc", "2.0"},
              {"id", 5},
              {"method", "tools/call"},
              {"params", call_params("pdf_split")}});
  for (int i = 0; i < 200 && h.session->requests_in_flight() == 0; ++i)
    std::this_thread::sleep_for(5ms);
  // Reusing an id that is still in flight is an invalid request (-32600), even for ping.
  EXPECT_EQ(h.request(5, "ping")["error"]["code"], -32600);
  // The running call is cancelled before the harness is destroyed.
  h.send(Json{
      {"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 5}}}});
}

}  // namespace
}  // namespace ornel::mcp::testing
