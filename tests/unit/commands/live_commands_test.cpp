// The live page commands through the command table, as the pages of two editor windows
// call them.
#include "commands/live_commands.h"

#include <gtest/gtest.h>

#include <asio/use_future.hpp>

#include "mcp/live/live_calls.h"
#include "shell/states.h"
#include "support/fake_host.h"
#include "support/temp_dir.h"

namespace ornel::commands {
namespace {

using testing::FakeHost;

// Builds a fake desktop whose command table holds only the live commands, with two editor windows
// on the same page URL. The desktop states are registered so that the host can hand out its Host
// state. live points into state the host owns, so it is valid only while host lives.
struct LiveDesktop {
  LiveDesktop() {
    auto table = std::make_shared<CommandTable>();
    EXPECT_TRUE(table->add_rows(live_commands()));
    host::AppBuilder builder;
    register_desktop_states(*builder.spec().states);
    builder.invoke_handler(make_invoke_handler(table));
    host = std::make_unique<FakeHost>(std::move(builder), runtime);
    for (const char* label : {"editor-1", "editor-2"}) {
      host::WindowOptions options;
      options.label = label;
      options.url = "https://pdf.ornel.it/editor";
      EXPECT_TRUE(host->create_window(std::move(options)));
    }
    live = host->state<Host>();
  }
  // The runtime is stopped before the members are destroyed. runtime is declared before host, so
  // it is also destroyed after the host.
  ~LiveDesktop() { runtime.stop(); }

  // A call of editor-1 in flight, with one input.
  std::shared_ptr<LivePendingCall> pending(std::uint64_t id, const std::filesystem::path& input) {
    // The call belongs to editor-1 and maps the input token "in0" to the given path. Commands from
    // another window, or with another token, do not reach it.
    auto call = std::make_shared<LivePendingCall>();
    call->label = "editor-1";
    call->inputs["in0"] = input;
    // The sender goes into the call so that a reply can complete it once. The receiver is kept
    // here so that a test can await what was delivered.
    auto [sender, receiver] = OneShot<mcp::EditorReply>::make(runtime.executor());
    call->reply.emplace(std::move(sender));
    receivers.push_back(std::make_shared<mcp::ReplyReceiver>(std::move(receiver)));
    // insert_or_assign replaces any call already stored under the same id.
    live->pending.lock_anyway()->insert_or_assign(id, call);
    return call;
  }

  Runtime runtime{1, 1};
  std::unique_ptr<FakeHost> host;
  Host* live = nullptr;
  std::vector<std::shared_ptr<mcp::ReplyReceiver>> receivers;
};

// The same message covers a call that exists only in another window and an id with no call at all.
constexpr std::string_view kNoCall = "nessuna operazione MCP in corso con questo id in questa finestra";

TEST(LiveCommands, ReadyRecordsTheAnnouncementAndAnUnreadableOneOffersNothing) {
  LiveDesktop d;
  // A readable announcement records its list of operations for that window.
  ASSERT_TRUE(d.host->invoke("editor-1", "mcp_live_ready",
                             Json{{"info", {{"version", "3"}, {"operations", {"info"}}}}}));
  EXPECT_EQ(mcp::live_window_info(*d.live, "editor-1")->operations, std::vector<std::string>{"info"});
  // An announcement that is not an object still succeeds and replaces the earlier record with one
  // offering no operations. A window that never announced has no record at all.
  ASSERT_TRUE(d.host->invoke("editor-1", "mcp_live_ready", Json{{"info", "text"}}));
  auto replaced = mcp::live_window_info(*d.live, "editor-1");
  ASSERT_TRUE(replaced);
  EXPECT_TRUE(replaced->operations.empty());
  EXPECT_FALSE(mcp::live_window_info(*d.live, "editor-2"));
}

TEST(LiveCommands, InputsAreReadOnlyByTheCallsWindow) {
  LiveDesktop d;
  ornel::testing::TempDir dir;
  // 300000 bytes checks that a large input comes back whole, as raw bytes.
  dir.write("in.pdf", std::string(300000, 'x'));
  d.pending(42, dir.path() / "in.pdf");
  auto bytes = d.host->invoke("editor-1", "mcp_live_read_input", Json{{"call", 42}, {"token", "in0"}});
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::get<host::Bytes>(*bytes).size(), 300000u);
  EXPECT_EQ(d.host->invoke("editor-2", "mcp_live_read_input", Json{{"call", 42}, {"token", "in0"}}).error(), kNoCall);
  EXPECT_EQ(d.host->invoke("editor-1", "mcp_live_read_input", Json{{"call", 43}, {"token", "in0"}}).error(), kNoCall);
  // A known call with an unknown token gets its own message naming the token.
  EXPECT_EQ(d.host->invoke("editor-1", "mcp_live_read_input", Json{{"call", 42}, {"token", "in1"}}).error(),
            "input sconosciuto: in1");
}

TEST(LiveCommands, OutputHeadersAndBody) {
  LiveDesktop d;
  auto call = d.pending(42, "/none");
  const host::Bytes body{'a'};
  struct Case {
    std::map<std::string, std::string> headers;
    std::string error;  // empty: stored
  };
  // The first case accepts a leading plus and stores output "pdf", and the second stores an output
  // with an empty name. A negative, trailing-space, empty or absent call header reads as a missing
  // call, while a missing output header has its own error. Id 7 has no pending call.
  const std::vector<Case> cases = {
      {{{"x-ornel-call", "+42"}, {"x-ornel-output", "pdf"}}, ""},
      {{{"x-ornel-call", "42"}, {"x-ornel-output", ""}}, ""},
      {{{"x-ornel-call", "-1"}, {"x-ornel-output", "pdf"}}, "x-ornel-call mancante"},
      {{{"x-ornel-call", "42 "}, {"x-ornel-output", "pdf"}}, "x-ornel-call mancante"},
      {{{"x-ornel-call", ""}, {"x-ornel-output", "pdf"}}, "x-ornel-call mancante"},
      {{{"x-ornel-output", "pdf"}}, "x-ornel-call mancante"},
      {{{"x-ornel-call", "42"}}, "x-ornel-output mancante"},
      {{{"x-ornel-call", "7"}, {"x-ornel-output", "pdf"}}, std::string(kNoCall)},
  };
  for (const Case& c : cases) {
    auto result = d.host->invoke("editor-1", "mcp_live_write_output", body, c.headers);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
  }
  EXPECT_EQ(d.host->invoke("editor-2", "mcp_live_write_output", body,
                           {{"x-ornel-call", "42"}, {"x-ornel-output", "pdf"}}).error(), kNoCall);
  // A JSON body instead of bytes is refused, even with valid headers.
  EXPECT_EQ(d.host->invoke("editor-1", "mcp_live_write_output", Json::object(),
                           {{"x-ornel-call", "42"}, {"x-ornel-output", "pdf"}}).error(),
            "il file va inviato come Uint8Array");
  // Only the two accepted cases stored outputs: one named "pdf" and one with the empty name.
  EXPECT_EQ(call->outputs.size(), 2u);
  EXPECT_TRUE(call->outputs.contains(""));
}

TEST(LiveCommands, RepliesAreDeliveredOnceAndUnknownCallsAreDropped) {
  LiveDesktop d;
  auto call = d.pending(5, "/none");
  // A reply from editor-2 is accepted but leaves editor-1's call waiting, with its sender still in
  // place.
  EXPECT_TRUE(d.host->invoke("editor-2", "mcp_live_reply",
                             Json{{"call", 5}, {"ok", true}, {"result", 1}, {"error", nullptr}}));
  EXPECT_TRUE(call->reply) << "another window's reply changes nothing";
  // The owning window's reply consumes the sender. ok false with a null error becomes an INTERNAL
  // error with a generic message.
  EXPECT_TRUE(d.host->invoke("editor-1", "mcp_live_reply",
                             Json{{"call", 5}, {"ok", false}, {"result", nullptr}, {"error", nullptr}}));
  EXPECT_FALSE(call->reply);
  // receive runs as a coroutine on the runtime, and the future blocks until the delivered reply
  // arrives.
  auto got = asio::co_spawn(d.runtime.executor(), d.receivers[0]->receive(), asio::use_future).get();
  ASSERT_TRUE(got && !*got);
  EXPECT_EQ(got->error(), (mcp::EditorError{"INTERNAL", "unknown editor error"}));
  // A second reply to the same id, and a reply or progress report for the unknown id 99, are all
  // accepted and dropped.
  EXPECT_TRUE(d.host->invoke("editor-1", "mcp_live_reply",
                             Json{{"call", 5}, {"ok", true}, {"result", 2}, {"error", nullptr}}));
  EXPECT_TRUE(d.host->invoke("editor-1", "mcp_live_reply",
                             Json{{"call", 99}, {"ok", true}, {"result", 2}, {"error", nullptr}}));
  EXPECT_TRUE(d.host->invoke("editor-1", "mcp_live_progress",
                             Json{{"call", 99}, {"done", 1}, {"total", nullptr}, {"message", nullptr}}));
  // An error object holding only a numeric code makes the command itself fail.
  EXPECT_FALSE(d.host->invoke("editor-1", "mcp_live_reply",
                              Json{{"call", 5}, {"ok", false}, {"result", nullptr}, {"error", {{"code", 1}}}}));
}

}  // namespace
}  // namespace ornel::commands
