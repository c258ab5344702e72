// The hidden editor bridge without a window: page loads, the announcement, and what the
// page's commands do to the calls in flight.
#include "mcp/bridge.h"

#include <gtest/gtest.h>

#include <future>

#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using ornel::testing::TempDir;

// A page counts as the editor only when its scheme, host and port match one of these two origins
// exactly, as the cases below show.
const EditorPlaces kPlaces{{"https://editor.example", "http://127.0.0.1:8123"}};

// Gives a short label per state so failures print readably. Redirected carries its URL because the
// cases check which URL was recorded.
std::string state_name(const BridgeState& state) {
  if (std::holds_alternative<BridgeLoading>(state)) return "Loading";
  if (const auto* r = std::get_if<BridgeRedirected>(&state)) return "Redirected " + r->url;
  if (std::holds_alternative<BridgeUnsupported>(state)) return "Unsupported";
  return "Ready";
}

TEST(BridgePageLoad, StateFollowsTheFinishedPages) {
  struct Case {
    BridgeState before;
    std::string url;
    std::string after;
    bool seen;
  };
  const EditorReady info{"1.0", 1, {"info"}, {}};
  // On a listed origin, a path beginning "/editor" (even "/editorial") marks the page as seen:
  // Redirected goes back to Loading and other states are kept. Any other URL, including a wrong
  // port or scheme, records Redirected with the full URL and leaves seen false.
  const Case cases[] = {
      // Only the path counts, not a query that mentions the editor.
      {BridgeLoading{}, "https://editor.example/signin?next=/editor",
       "Redirected https://editor.example/signin?next=/editor", false},
      {BridgeRedirected{"https://editor.example/signin"}, "https://editor.example/editor?x=1",
       "Loading", true},
      {BridgeReady{info}, "https://editor.example/editor", "Ready", true},
      {BridgeUnsupported{}, "https://editor.example/editor/", "Unsupported", true},
      {BridgeLoading{}, "https://editor.example/editorial", "Loading", true},
      {BridgeLoading{}, "http://127.0.0.1:8123/editor", "Loading", true},
      // "/editor" on any other host is not the editor.
      {BridgeReady{info}, "https://evil.example/editor", "Redirected https://evil.example/editor",
       false},
      {BridgeLoading{}, "http://127.0.0.1:9999/editor", "Redirected http://127.0.0.1:9999/editor",
       false},
      {BridgeLoading{}, "http://editor.example/editor", "Redirected http://editor.example/editor",
       false},
      {BridgeLoading{}, "ornel://localhost/editor", "Redirected ornel://localhost/editor", false},
      {BridgeLoading{}, "not a url", "Redirected not a url", false},
  };
  // Each case gets a fresh Bridge, so an editor page seen in one case cannot carry over to the
  // next.
  for (const Case& c : cases) {
    Bridge bridge(kPlaces);
    bridge.state()->set(c.before);
    on_mcp_editor_page_load(bridge, c.url);
    EXPECT_EQ(state_name(bridge.state()->get()), c.after) << c.url;
    EXPECT_EQ(bridge.editor_page_seen(), c.seen) << c.url;
  }
}

TEST(BridgePageLoad, CallersOfTheBridge) {
  Bridge bridge(kPlaces);
  EXPECT_TRUE(may_use_bridge(bridge, "mcp-editor", "https://editor.example/editor"));
  EXPECT_TRUE(may_use_bridge(bridge, "mcp-editor", "https://editor.example/signin"));
  EXPECT_TRUE(may_use_bridge(bridge, "mcp-editor", "ornel://localhost/avvio"));
  EXPECT_FALSE(may_use_bridge(bridge, "mcp-editor", "https://evil.example/editor"));
  EXPECT_FALSE(may_use_bridge(bridge, "editor-1", "https://editor.example/editor"));
  EXPECT_FALSE(may_use_bridge(bridge, "mcp-editor", ""));
}

TEST(BridgeReadyCommand, AnnouncementAsStored) {
  struct Case {
    Json info;
    EditorReady stored;
  };
  // A read failure (a non-object like "info", or protocol -1) still stores an announcement with
  // all defaults: empty version, protocol 1, no operations. A protocol of 0 is stored as 1, while
  // the other fields are kept.
  const Case cases[] = {
      {Json::object(), EditorReady{"", 1, {}, {}}},
      {Json{{"protocol", 3}, {"operations", Json::array({"info"})}, {"extra", true}},
       EditorReady{"", 3, {"info"}, {}}},
      {Json("info"), EditorReady{"", 1, {}, {}}},
      {Json{{"protocol", -1}, {"operations", Json::array({"info"})}}, EditorReady{"", 1, {}, {}}},
      {Json{{"version", "2.4"}, {"protocol", 0}, {"entityTypes", Json::array({"name"})}},
       EditorReady{"2.4", 1, {}, {"name"}}},
  };
  for (const Case& c : cases) {
    Bridge bridge;
    bridge_ready(bridge, c.info);
    const BridgeState state = bridge.state()->get();
    // ready_info yields null for any state but Ready, so the ASSERT proves that every
    // announcement, even a bad one, leaves the bridge Ready.
    const EditorReady* ready = ready_info(state);
    ASSERT_NE(ready, nullptr) << c.info.dump();
    EXPECT_EQ(*ready, c.stored) << c.info.dump();
  }
}

// One pending call registered on its own bridge. The bridge holds the sending half of a one-shot
// reply channel, and receiver keeps the other half so a test can await what the bridge delivers.
struct Call {
  Runtime runtime{1, 1};
  Bridge bridge;
  std::uint64_t id = 0;
  std::optional<ReplyReceiver> receiver;

  explicit Call(std::map<std::string, fs::path> inputs = {},
                std::optional<ProgressSender> progress = std::nullopt) {
    // The id is taken before add_call so the call is stored under an id the bridge handed out.
    id = bridge.take_call_id();
    auto [tx, rx] = OneShot<EditorReply>::make(runtime.executor());
    receiver.emplace(std::move(rx));
    PendingCall pending;
    pending.reply.emplace(std::move(tx));
    pending.inputs = std::move(inputs);
    pending.progress = std::move(progress);
    bridge.add_call(id, std::move(pending));
  }

  // Runs receive on the runtime's executor and blocks the test thread on the promise until it
  // completes. nullopt means the channel closed without a reply.
  std::optional<EditorReply> reply() {
    std::promise<std::optional<EditorReply>> got;
    asio::co_spawn(
        runtime.executor(), [&]() -> Task<void> { got.set_value(co_await receiver->receive()); },
        asio::detached);
    return got.get_future().get();
  }
};

// Inputs are looked up only by this call's keys. A real file path that is not a key, an unknown
// key and an unknown id are all refused. A key whose file is missing gives the system error text.
TEST(BridgeReadInput, OnlyTheCallsOwnInputs) {
  TempDir dir;
  // The length 10 is given explicitly so the embedded NUL and high byte are kept. The comparison
  // then proves the bytes come back unaltered.
  const fs::path in0 = dir.write("a.pdf", std::string("%PDF-1.7\0\xff", 10));
  const fs::path other = dir.write("b.pdf", "%PDF-other");
  Call call({{"in0", in0}, {"in1", dir / "missing.pdf"}});

  auto bytes = bridge_read_input(call.bridge, call.id, "in0");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), std::string("%PDF-1.7\0\xff", 10));

  EXPECT_EQ(bridge_read_input(call.bridge, call.id, other.string()).error(),
            "input sconosciuto: " + other.string());
  EXPECT_EQ(bridge_read_input(call.bridge, call.id, "in2").error(), "input sconosciuto: in2");
  EXPECT_EQ(bridge_read_input(call.bridge, call.id + 1, "in0").error(),
            "nessuna operazione MCP in corso con questo id");
  auto missing = bridge_read_input(call.bridge, call.id, "in1");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

// Accepted are ASCII decimal digits with at most one leading plus that fit in uint64.
// 18446744073709551615 is the uint64 maximum and one more overflows. Spaces, minus, a double plus,
// hex and full-width digits all fail.
TEST(BridgeWriteOutput, CallHeader) {
  struct Case {
    std::string value;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"42", 42},
      {"+42", 42},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"4 2", std::nullopt},
      {"42 ", std::nullopt},
      {" 42", std::nullopt},
      {"0x10", std::nullopt},
      {"４２", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_call_header(c.value), c.id) << c.value;
}

// The checks run in a fixed order: the call header, then the output name, then the body kind, then
// whether the id is pending. An unparseable header is reported exactly like a missing one.
TEST(BridgeWriteOutput, ChecksInOrderAndKeepsTheLastWrite) {
  Call call;
  const std::string id = std::to_string(call.id);
  auto write = [&](std::map<std::string, std::string> headers, host::IpcBody body) {
    host::Invocation inv;
    inv.command = "mcp_write_output";
    inv.headers = std::move(headers);
    inv.body = std::move(body);
    auto r = bridge_write_output(call.bridge, inv);
    return r ? std::string("ok") : r.error();
  };
  const host::Bytes pdf = {'%', 'P', 'D', 'F'};
  EXPECT_EQ(write({}, Json::object()), "x-ornel-call mancante");
  EXPECT_EQ(write({{"x-ornel-call", "-1"}, {"x-ornel-output", "pdf"}}, pdf),
            "x-ornel-call mancante");
  EXPECT_EQ(write({{"x-ornel-call", id}}, pdf), "x-ornel-output mancante");
  // A non-ASCII name and a name with a newline are refused, while a tab is accepted below.
  EXPECT_EQ(write({{"x-ornel-call", id}, {"x-ornel-output", "r\xc3\xa9sum\xc3\xa9"}}, pdf),
            "x-ornel-output mancante");
  EXPECT_EQ(write({{"x-ornel-call", id}, {"x-ornel-output", "a\nb"}}, pdf),
            "x-ornel-output mancante");
  EXPECT_EQ(write({{"x-ornel-call", id}, {"x-ornel-output", "pdf"}}, Json{{"a", 1}}),
            "il file va inviato come Uint8Array");
  EXPECT_EQ(write({{"x-ornel-call", "999"}, {"x-ornel-output", "pdf"}}, pdf),
            "nessuna operazione MCP in corso con questo id");

  // A plus-prefixed id parses like the plain one. The name is only a map key, so a path-like name
  // is accepted.
  EXPECT_EQ(write({{"x-ornel-call", "+" + id}, {"x-ornel-output", "../../etc/passwd"}}, pdf), "ok");
  EXPECT_EQ(write({{"x-ornel-call", id}, {"x-ornel-output", "pdf"}}, pdf), "ok");
  // The second write under "pdf" replaces the first, so the stored value is the last one.
  EXPECT_EQ(write({{"x-ornel-call", id}, {"x-ornel-output", "pdf"}}, host::Bytes{'2'}), "ok");
  EXPECT_EQ(write({{"x-ornel-call", id}, {"x-ornel-output", "\tpage 1"}}, host::Bytes{}), "ok");

  // remove_call hands back the PendingCall with its outputs: "pdf", "../../etc/passwd" and "\tpage
  // 1", three in total.
  auto removed = call.bridge.remove_call(call.id);
  ASSERT_TRUE(removed);
  // Names are keys only: nothing was written to disk under them.
  EXPECT_EQ(removed->outputs.size(), 3u);
  EXPECT_EQ(removed->outputs.at("pdf"), host::Bytes{'2'});
  EXPECT_EQ(removed->outputs.at("../../etc/passwd"), pdf);
  EXPECT_TRUE(removed->outputs.at("\tpage 1").empty());
}

// Reports are queued only for a call that was given a sender. A call without one and an id that is
// not pending drop theirs, so the one report received is the first.
TEST(BridgeProgress, QueuedForCallsThatAskedForIt) {
  Runtime runtime{1, 1};
  ProgressSender channel(runtime.executor());
  Call with_progress({}, channel);
  Call without_progress;
  bridge_progress(with_progress.bridge, with_progress.id, ProgressReport{7, std::nullopt, "3"});
  bridge_progress(without_progress.bridge, without_progress.id, ProgressReport{1, 2, {}});
  bridge_progress(with_progress.bridge, with_progress.id + 5, ProgressReport{9, {}, {}});

  std::promise<std::optional<ProgressReport>> got;
  asio::co_spawn(
      runtime.executor(), [&]() -> Task<void> { got.set_value(co_await channel.receive()); },
      asio::detached);
  auto report = got.get_future().get();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->done, 7);
  EXPECT_FALSE(report->total);
  EXPECT_EQ(report->message, "3");
  runtime.stop();
}

// The first reply is delivered and the later one for the same id is dropped. A reply for an id
// that is not pending is ignored.
TEST(BridgeReply, DeliveredOnce) {
  Call call;
  bridge_reply(call.bridge, call.id, true, Json{{"pages", 3}}, std::nullopt);
  bridge_reply(call.bridge, call.id, false, std::nullopt, EditorError{"X", "second"});
  bridge_reply(call.bridge, call.id + 1, true, Json(1), std::nullopt);  // not pending: ignored
  auto reply = call.reply();
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(**reply, (Json{{"pages", 3}}));
  EXPECT_EQ(call.bridge.pending_calls(), 1u);  // the runner removes it, not the reply
}

// ok with no result gives JSON null, and ok ignores any error. A failure ignores the result and
// uses the given error, or unknown_editor_error when none is given.
TEST(BridgeReply, Outcomes) {
  struct Case {
    bool ok;
    std::optional<Json> result;
    std::optional<EditorError> error;
    EditorReply expected;
  };
  const Case cases[] = {
      {true, std::nullopt, std::nullopt, Json(nullptr)},
      {true, Json(5), EditorError{"IGNORED", "x"}, Json(5)},
      {false, std::nullopt, std::nullopt,
       std::unexpected(EditorError{"INTERNAL", "unknown editor error"})},
      {false, Json(5), EditorError{"NO_TEXT", "no text"},
       std::unexpected(EditorError{"NO_TEXT", "no text"})},
  };
  for (const Case& c : cases) {
    Call call;
    bridge_reply(call.bridge, call.id, c.ok, c.result, c.error);
    auto reply = call.reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, c.expected);
  }
}

// Destroying the Bridge closes each pending reply channel, so receive yields nullopt. It also
// closes the state watch, while the state handle taken before stays usable.
TEST(BridgeLifetime, DroppingTheBridgeClosesCallsAndState) {
  Runtime runtime{1, 1};
  auto bridge = std::make_unique<Bridge>();
  auto [tx, rx] = OneShot<EditorReply>::make(runtime.executor());
  PendingCall pending;
  pending.reply.emplace(std::move(tx));
  bridge->add_call(bridge->take_call_id(), std::move(pending));
  auto state = bridge->state();
  bridge.reset();

  std::promise<std::pair<bool, WatchWait>> got;
  asio::co_spawn(
      runtime.executor(),
      [&]() -> Task<void> {
        auto reply = co_await rx.receive();
        // The wait starts from the current version, so nothing but closing the watch can end it.
        auto wait = co_await state->wait_change(state->snapshot().version);
        got.set_value({reply.has_value(), wait});
      },
      asio::detached);
  auto [replied, wait] = got.get_future().get();
  EXPECT_FALSE(replied);
  EXPECT_EQ(wait, WatchWait::Closed);
  runtime.stop();
}

// Ids start at 1 and go up by one per take.
TEST(BridgeLifetime, CallIdsFromOneNeverReused) {
  Bridge bridge;
  EXPECT_EQ(bridge.take_call_id(), 1u);
  EXPECT_EQ(bridge.take_call_id(), 2u);
  EXPECT_EQ(bridge.take_call_id(), 3u);
}

}  // namespace
}  // namespace ornel::mcp
