// Tool calls and tool lists as the assistant sees them, with their trace records, the
// access switch, progress, the client's roots and the tools-changed notice.
#include <gtest/gtest.h>

#include "mcp_fakes.h"

namespace ornel::mcp::testing {
namespace {

// All three settings mean access is off: no file, an explicit false, and unparseable text. The
// refusal is a tool result with "isError", never a protocol error, and the tool itself is never
// reached. In the trace the request record masks the password, and the response record repeats the
// content with an integer duration.
TEST(McpToolCall, AccessOffRefusesEveryCallAndTracesIt) {
  for (const char* settings : {"", R"({"enabled": false, "folders": ["/x"]})", "garbage"}) {
    Harness h(false);
    if (*settings != '\0') h.write_prefs(settings);
    h.initialize();
    Json answer = h.request(3, "tools/call",
                            call_params("pdf_info", {{"password", "hunter2"}, {"path", "/a.pdf"}}));
    const Json& r = answer["result"];
    EXPECT_EQ(r["isError"], true);
    ASSERT_EQ(r["content"].size(), 1U);
    // Both the length and the exact text are pinned, so any change to the refusal message shows up
    // here.
    EXPECT_EQ(r["content"][0]["text"].get<std::string>().size(), 167U);
    EXPECT_EQ(r["content"][0]["text"], kAssistantsDisabledText);
    EXPECT_TRUE(h.tools->calls.empty());

    auto records = h.trace();
    ASSERT_GE(records.size(), 3U);
    const Json& request = records[1];
    EXPECT_EQ(request["kind"], "request");
    EXPECT_EQ(request["id"], 3);
    EXPECT_EQ(request["client"], "tester 9.1");
    EXPECT_EQ(request["tool"], "pdf_info");
    EXPECT_EQ(request["args"], (Json{{"password", "***"}, {"path", "/a.pdf"}}));
    const Json& response = records[2];
    EXPECT_EQ(response["kind"], "response");
    EXPECT_EQ(response["isError"], true);
    EXPECT_TRUE(response["structured"].is_null());
    EXPECT_TRUE(response["ms"].is_number_integer());
    EXPECT_EQ(response["content"], r["content"]);
  }
}

TEST(McpToolCall, ToolNamesAreLookedUpInTheFullCatalogue) {
  Harness h;
  h.state->set(BridgeReady{EditorReady{"1", 1, {"info"}, {}}});
  h.initialize();
  Json unknown = h.request(1, "tools/call", call_params("pdf_teleport"));
  EXPECT_EQ(unknown["result"]["content"][0]["text"], "Unknown tool \"pdf_teleport\".");
  EXPECT_EQ(unknown["result"]["isError"], true);

  // Not offered by tools/list (its operation is not announced), still executed.
  Json offered = h.request(2, "tools/call", call_params("pdf_get_text", {{"page", 1}}));
  EXPECT_EQ(offered["result"]["content"][0]["text"], R"({"page":1})");
  EXPECT_FALSE(offered["result"].contains("isError"));

  // No arguments: an empty object, in the call and in the trace.
  h.request(3, "tools/call", call_params("pdf_get_text"));
  EXPECT_EQ(h.tools->calls.back().arguments, Json::object());
  // The last record is the response, so the request record is the second from the end.
  EXPECT_EQ(h.trace().at(h.trace().size() - 2)["args"], Json::object());

  // A failure text of tool execution is a tool result, never a protocol error.
  Json failed = h.request(4, "tools/call", call_params("pdf_merge"));
  EXPECT_EQ(failed["result"],
            Json::parse(R"({"content":[{"type":"text","text":"merge failed"}],"isError":true})"));

  // A call without "name", and a call whose arguments are not an object, are protocol errors with
  // code -32602.
  EXPECT_EQ(h.request(5, "tools/call", Json{{"arguments", Json::object()}})["error"]["code"],
            -32602);
  EXPECT_EQ(h.request(6, "tools/call", call_params("pdf_info", 3))["error"]["code"], -32602);
}

TEST(McpToolCall, StructuredContentIsTracedAsItIs) {
  Harness h;
  h.initialize();
  Json answer = h.request(1, "tools/call", call_params("pdf_info"));
  EXPECT_EQ(answer["result"]["structuredContent"], Json::parse(R"({"folders":[]})"));
  EXPECT_EQ(h.trace().back()["structured"], Json::parse(R"({"folders":[]})"));
  EXPECT_EQ(h.trace().back()["isError"], false);
}

// Strings and integers are echoed as sent, and 7.0 comes back as the integer 7. A non-integral
// number, a boolean, an object or 1e300 sends no notification at all. `drained` waits until n
// notes have reached the sink, unless none are expected.
TEST(McpProgress, TokensAreEchoedAndNonTokensSendNothing) {
  struct Case {
    Json token;
    Json echoed;  // null: no notification
  };
  const Case cases[] = {{Json("tok-1"), Json("tok-1")}, {Json(7), Json(7)},   {Json(7.0), Json(7)},
                        {Json(-3), Json(-3)},           {Json(7.5), Json()},  {Json(true), Json()},
                        {Json::object(), Json()},       {Json(1e300), Json()}};
  for (const Case& c : cases) {
    Harness h;
    h.runner->drained = [&h, &c](const RequestContext&, std::size_t n) {
      return c.echoed.is_null() || h.sink->with_method("notifications/progress").size() >= n;
    };
    h.initialize();
    Json progress =
        Json::array({{{"done", 1}, {"total", 4}, {"message", "page 1"}}, {{"done", 2}}});
    Json answer =
        h.request(1, "tools/call",
                  call_params("pdf_ocr", {{"progress", progress}}, {{"progressToken", c.token}}));
    ASSERT_EQ(answer["result"]["content"][0]["text"], "done") << answer.dump();
    auto notes = h.sink->with_method("notifications/progress");
    if (c.echoed.is_null()) {
      EXPECT_TRUE(notes.empty()) << c.token.dump();
      continue;
    }
    ASSERT_EQ(notes.size(), 2U) << c.token.dump();
    EXPECT_EQ(notes[0]["params"], (Json{{"progressToken", c.echoed},
                                        {"progress", 1.0},
                                        {"total", 4.0},
                                        {"message", "page 1"}}));
    EXPECT_EQ(notes[1]["params"], (Json{{"progressToken", c.echoed}, {"progress", 2.0}}));
    // This confirms that numeric tokens are echoed as integers, not as doubles such as 7.0.
    EXPECT_TRUE(notes[0]["params"]["progressToken"].is_number_integer() || c.echoed.is_string());
  }
}

// A non-finite "done" gives no params at all. A non-finite "total" only drops "total", keeping
// progress and message.
TEST(McpProgress, ANonFiniteValueSendsNoNotification) {
  const ProgressToken token = std::string("t");
  EXPECT_FALSE(
      progress_params(token, ProgressReport{std::numeric_limits<double>::infinity(), {}, {}}));
  EXPECT_FALSE(
      progress_params(token, ProgressReport{std::numeric_limits<double>::quiet_NaN(), {}, {}}));
  auto kept =
      progress_params(token, ProgressReport{3, std::numeric_limits<double>::quiet_NaN(), "m"});
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->contains("total"));
  EXPECT_EQ((*kept)["message"], "m");
}

// After the forwarder stops, `send_progress` still reports success, but nothing reaches the sink.
// The 50 ms sleep gives a running forwarder time to write if it were going to.
TEST(McpProgress, AStoppedForwarderSendsNothingMore) {
  Harness h;
  h.initialize();
  RequestContext context{Json(1), Json{{"progressToken", "p"}}, "2025-06-18", h.session, {}};
  auto channel = progress_sender_for(context, h.runtime.executor());
  ASSERT_TRUE(channel);
  channel->forwarder.stop();
  EXPECT_TRUE(send_progress(channel->sender, ProgressReport{1, {}, {}}).has_value());
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(h.sink->with_method("notifications/progress").empty());
}

// The assistant's side of "roots/list": answers the first one with `roots`, or never.
void answer_roots(Harness& h, const Json& roots) {
  // `ASSERT_FALSE` inside this void helper returns only from the helper, so the test goes on and
  // fails later on the missing answer.
  Json request = h.sink->wait_for(
      [](const Json& f) { return f.contains("method") && f["method"] == "roots/list"; });
  ASSERT_FALSE(request.is_null());
  h.send(Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", {{"roots", roots}}}});
}

TEST(McpRoots, ClientRootsAreAskedForAndOnlyLocalFoldersCount) {
  Harness h;
  const fs::path folder = fs::canonical(h.dir.path());
  h.dir.write("file.txt", "x");
  h.initialize("2025-06-18", {{"roots", {{"listChanged", true}}}});
  h.send(Json{{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "tools/call"},
              {"params", call_params("pdf_info")}});
  answer_roots(h, Json::array({{{"uri", "file://" + folder.string()}},
                               {{"uri", "https://example.invalid/x"}},
                               {{"uri", "file://otherhost" + folder.string()}},
                               {{"uri", "file://" + (folder / "file.txt").string()}},
                               {{"uri", 3}}}));
  Json answer = h.sink->wait_answer(1);
  EXPECT_EQ(answer["result"]["structuredContent"]["folders"], Json::array({folder.string()}))
      << answer.dump();
}

// The client with version "2026-07-28" declares roots but is not asked. Neither is a 2025-06-18
// client that declares no roots capability. Both get an empty folder list.
TEST(McpRoots, AStatelessClientOrOneWithoutRootsIsNeverAsked) {
  for (auto [version, caps] : {std::pair{"2026-07-28", Json{{"roots", Json::object()}}},
                               std::pair{"2025-06-18", Json::object()}}) {
    Harness h;
    h.initialize(version, caps);
    Json answer = h.request(1, "tools/call", call_params("pdf_info"));
    EXPECT_EQ(answer["result"]["structuredContent"]["folders"], Json::array());
    EXPECT_TRUE(h.sink->with_method("roots/list").empty());
  }
}

// After the 300 ms limit the call answers with no folders, and the client gets exactly one
// notifications/cancelled naming the unanswered roots/list request.
TEST(McpRoots, ASilentClientMeetsTheTimeLimitAndIsToldSo) {
  Harness h;
  h.initialize("2025-06-18", {{"roots", Json::object()}});
  Json answer = h.request(1, "tools/call", call_params("pdf_info"));
  EXPECT_EQ(answer["result"]["structuredContent"]["folders"], Json::array());
  auto cancels = h.sink->with_method("notifications/cancelled");
  ASSERT_EQ(cancels.size(), 1U);
  EXPECT_EQ(cancels[0]["params"]["requestId"], h.sink->with_method("roots/list").at(0)["id"]);
}

// With a one-hour roots limit only the cancellation can end the wait, so an answer within 2 s
// proves that cancelling the call stops the roots request.
TEST(McpRoots, CancellingTheCallEndsTheRootsWait) {
  Harness h;
  h.server->roots_time_limit = std::chrono::hours(1);
  h.initialize("2025-06-18", {{"roots", Json::object()}});
  h.send(Json{{"jsonrpc", "2.0"},
              {"id", 9},
              {"method", "tools/call"},
              {"params", call_params("pdf_info")}});
  ASSERT_FALSE(h.sink
                   ->wait_for([](const Json& f) {
                     return f.contains("method") && f["method"] == "roots/list";
                   })
                   .is_null());
  h.send(Json{
      {"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 9}}}});
  EXPECT_FALSE(h.sink->wait_answer(9, 2s).is_null());
}

std::vector<std::string> names_of(const Json& list_answer) {
  std::vector<std::string> names;
  for (const Json& t : list_answer["result"]["tools"]) names.push_back(t["name"]);
  return names;
}

// While loading, the list has all 40 tools and no "nextCursor". Once ready it holds only announced
// operations plus the three fixed tools, with the "types" enum taken from the editor's entity
// types. Lists served while loading lead to exactly one list_changed notice.
TEST(McpToolList, ReadyEditorFiltersAndALateEditorGetsOneNotice) {
  Harness h;
  h.initialize();
  // Loading for the whole wait: every tool, and a notifier waits for the editor.
  Json first = h.request(1, "tools/list");
  EXPECT_EQ(first["result"]["tools"].size(), 40U);
  EXPECT_FALSE(first["result"].contains("nextCursor"));
  EXPECT_EQ(h.trace().back()["editorReady"], false);
  h.request(2, "tools/list");
  EXPECT_TRUE(h.sink->with_method("notifications/tools/list_changed").empty());

  h.state->set(BridgeReady{EditorReady{"2.0", 1, {"info", "getText"}, {"PERSON"}}});
  EXPECT_FALSE(h.sink
                   ->wait_for([](const Json& f) {
                     return f.contains("method") &&
                            f["method"] == "notifications/tools/list_changed";
                   })
                   .is_null());
  Json ready = h.request(3, "tools/list");
  EXPECT_EQ(names_of(ready),
            (std::vector<std::string>{"pdf_info", "pdf_get_text", "pdf_show",
                                      "pdf_current_document", "pdf_duplicate_current"}));
  EXPECT_EQ(ready["result"]["tools"][0]["inputSchema"]["properties"]["types"]["items"]["enum"],
            Json::array({"PERSON"}));
  const Json list_record = h.trace().back();
  EXPECT_EQ(list_record["kind"], "list");
  EXPECT_EQ(list_record["editorReady"], true);
  EXPECT_EQ(list_record["client"], "tester 9.1");
  EXPECT_EQ(list_record["tools"].size(), 5U);
  // The sleep lets any further notice arrive, so a count of one shows the notice is sent only
  // once.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(h.sink->with_method("notifications/tools/list_changed").size(), 1U);
}

// Readiness during the wait answers at once with the filtered list. No notice follows, because no
// list was ever served unfiltered.
TEST(McpToolList, TheEditorBecomingReadyDuringTheWaitAnswersAtOnce) {
  Harness h;
  h.server->editor_wait = std::chrono::seconds(30);
  h.initialize();
  h.send(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
  std::this_thread::sleep_for(30ms);
  h.state->set(BridgeReady{EditorReady{"2.0", 1, {}, {}}});
  Json answer = h.sink->wait_answer(1, 2s);
  EXPECT_EQ(names_of(answer), (std::vector<std::string>{"pdf_show", "pdf_current_document",
                                                        "pdf_duplicate_current"}));
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(h.sink->with_method("notifications/tools/list_changed").empty());
}

// A redirected editor is not waited for: the answer comes at once with the whole catalogue, and
// the record says the editor was not ready.
TEST(McpToolList, ARedirectedEditorAnswersAtOnceUnfiltered) {
  Harness h;
  h.server->editor_wait = std::chrono::seconds(30);
  h.state->set(BridgeRedirected{"https://login.example.invalid/"});
  h.initialize();
  Json answer = h.sink->wait_answer(h.request(1, "tools/list")["id"], 1s);
  EXPECT_EQ(answer["result"]["tools"].size(), 40U);
  EXPECT_EQ(h.trace().back()["editorReady"], false);
}

// Counts the catalogue's builds.
class CountingCatalogue final : public ToolCatalogue {
 public:
  // `builds` is a mutable atomic because `build_tools` is const and may run on the runtime's
  // worker threads.
  std::vector<Json> build_tools(const std::vector<std::string>& entity_types) const override {
    ++builds;
    return FakeCatalogue().build_tools(entity_types);
  }
  mutable std::atomic<int> builds{0};
};

// Each step optionally sets a state, then lists. The build count rises only when the state
// changes, so an unchanged state reuses the cached list. Going back to an earlier ready state
// builds again. A redirected state gives the whole catalogue with an empty enum.
TEST(McpToolList, TheListIsBuiltOncePerEditorStateAndFollowsEveryChange) {
  Harness h;
  auto catalogue = std::make_shared<CountingCatalogue>();
  h.server->catalogue = catalogue;
  h.state->set(BridgeReady{EditorReady{"2.0", 1, {"info"}, {}}});
  h.initialize();
  const std::vector<std::string> always = {"pdf_show", "pdf_current_document",
                                           "pdf_duplicate_current"};
  auto with = [&](std::vector<std::string> first) {
    first.insert(first.end(), always.begin(), always.end());
    return first;
  };
  struct Step {
    std::optional<BridgeState> state;  // none: unchanged
    std::vector<std::string> names;    // empty: the whole catalogue
    Json types;                        // pdf_info's "types" enum
    int builds;
  };
  const Step steps[] = {
      {std::nullopt, with({"pdf_info"}), Json::array(), 1},
      {std::nullopt, with({"pdf_info"}), Json::array(), 1},
      {BridgeReady{EditorReady{"2.0", 1, {"info", "getText"}, {}}},
       with({"pdf_info", "pdf_get_text"}), Json::array(), 2},
      {BridgeReady{EditorReady{"2.0", 1, {"info", "getText"}, {"PERSON"}}},
       with({"pdf_info", "pdf_get_text"}), Json::array({"PERSON"}), 3},
      {BridgeRedirected{"https://login.example.invalid/"}, {}, Json::array(), 4},
      {std::nullopt, {}, Json::array(), 4},
      {BridgeReady{EditorReady{"2.0", 1, {"info"}, {}}}, with({"pdf_info"}), Json::array(), 5},
  };
  int id = 0;
  for (const Step& step : steps) {
    ++id;
    if (step.state) h.state->set(*step.state);
    Json answer = h.request(id, "tools/list");
    if (step.names.empty()) {
      EXPECT_EQ(answer["result"]["tools"].size(), 40U) << id;
    } else {
      EXPECT_EQ(names_of(answer), step.names) << id;
    }
    EXPECT_EQ(answer["result"]["tools"][0]["inputSchema"]["properties"]["types"]["items"]["enum"],
              step.types)
        << id;
    EXPECT_EQ(catalogue->builds.load(), step.builds) << id;
    const Json record = h.trace().back();
    EXPECT_EQ(record["kind"], "list") << id;
    EXPECT_EQ(record["tools"].size(), answer["result"]["tools"].size()) << id;
  }
}

// Every list here was served when the editor was ready, so no notifier starts, and a later
// loading-to-ready change sends no notice.
TEST(McpToolList, NoNoticeWhenEveryListCameAfterTheEditorWasReady) {
  Harness h;
  h.state->set(BridgeReady{EditorReady{}});
  h.initialize();
  h.request(1, "tools/list");
  h.state->set(BridgeLoading{});
  h.state->set(BridgeReady{EditorReady{}});
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(h.sink->with_method("notifications/tools/list_changed").empty());
  EXPECT_FALSE(h.server->notifier_started->load());
}

}  // namespace
}  // namespace ornel::mcp::testing
