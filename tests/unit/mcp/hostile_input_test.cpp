// What a hostile or broken client can send: lines nested far too deep, secrets under many
// names, huge lines, and an exit while editor operations wait; and the private folder's
// rights whoever made it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mcp/bridge.h"
#include "mcp/editor_runner.h"
#include "mcp/private_files.h"
#include "mcp/stdio_transport.h"
#include "mcp/trace.h"
#include "mcp_fakes.h"

namespace ornel::mcp::testing {
namespace {

// Far beyond kMaxJsonDepth, so every reader and walker must stop without following the whole
// depth.
constexpr std::size_t kHostileDepth = 300'000;

// For example, depth 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A value nested `depth` levels, built without recursion.
Json deep_value(std::size_t depth) {
  // The root counts as one level and each pass adds one; depth 3 gives [[[]]].
  Json root = Json::array();
  Json* at = &root;
  for (std::size_t i = 1; i < depth; ++i) {
    at->push_back(Json::array());
    at = &at->back();
  }
  return root;
}

std::size_t depth_of(const Json& value) {
  std::size_t depth = 0;
  const Json* at = &value;
  while (at->is_array() || at->is_object()) {
    ++depth;
    if (at->empty()) break;
    // Follows only the first child. An empty container still counts as a level, and a scalar
    // counts as none.
    at = at->is_array() ? &at->front() : &at->begin().value();
  }
  return depth;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // lstat reports a symbolic link's own mode, not its target's. The mask keeps the permission and
  // special bits.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(HostileInput, TooDeepARequestIsAParseErrorAndTheSessionGoesOn) {
  Harness h;
  h.initialize();
  h.send_raw(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"a":)" +
             nested_arrays(kHostileDepth) + "}}}");
  Json parse = h.sink->wait_for(
      [](const Json& f) { return f.contains("error") && f["error"]["code"] == -32700; });
  ASSERT_FALSE(parse.is_null());
  // The id sits inside the unreadable line, so the parse error cannot name it.
  EXPECT_TRUE(parse["id"].is_null());
  // 128 levels in all are still read.
  const std::string fits = R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"a":)" +
                           nested_arrays(kMaxJsonDepth - 2) + "}}";
  // The envelope object and the params object are two levels, so kMaxJsonDepth - 2 arrays bring
  // the line to exactly the limit.
  h.send_raw(fits);
  EXPECT_EQ(h.sink->wait_answer(2)["result"], Json::object());
}

TEST(HostileInput, TooDeepAnAnswerToTheServersRequestIsDropped) {
  Harness h;
  h.initialize();
  std::promise<std::expected<Json, RpcError>> answered;
  auto session = h.session;
  // The coroutine holds the promise by reference; the promise lives in this test's frame until the
  // future is read.
  h.runtime.spawn([](std::shared_ptr<Session> s,
                     std::promise<std::expected<Json, RpcError>>& done) -> Task<void> {
    done.set_value(co_await s->request("roots/list", Json::object(), 5s, std::stop_token()));
  }(session, answered));
  Json asked = h.sink->wait_for(
      [](const Json& f) { return f.contains("method") && f["method"] == "roots/list"; });
  ASSERT_FALSE(asked.is_null());
  const std::string id = dump_compact(asked["id"]);
  h.send_raw(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"roots":)" +
             nested_arrays(kHostileDepth) + "}}");
  // The too-deep answer must leave the request open, so this well-formed answer with the same id
  // is the one that completes it.
  h.send_raw(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"roots":[]}})");
  auto got = answered.get_future();
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
  auto result = got.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, Json::parse(R"({"roots":[]})"));
  EXPECT_EQ(h.request(3, "ping")["result"], Json::object());
}

TEST(HostileInput, TraceWalksStopAtTheDepthLimit) {
  const Json deep = deep_value(kHostileDepth);
  EXPECT_EQ(depth_of(mask_secrets(deep)), kMaxJsonDepth);
  Json payload = Json::object();
  payload["content"] = deep_value(kHostileDepth);  // moved in: a copy would recurse
  EXPECT_EQ(depth_of(redact_for_trace(payload)), kMaxJsonDepth);
  // One level past the limit: the innermost array is replaced by the marker string, which the loop
  // below reaches.
  Json cut = mask_secrets(deep_value(kMaxJsonDepth + 1));
  const Json* at = &cut;
  while (at->is_array()) at = &at->front();
  EXPECT_EQ(*at, "[\u2026]");
}

TEST(HostileInput, SecretsUnderEveryUsualNameAreMasked) {
  const Json args = Json::parse(R"({
      "pwd":"a","passcode":"b","pin":"c","PIN":"c2","apiKey":"d","api_key":"e","API-KEY":"f",
      "authorization":"g","Authorization":"g2","auth":"h","credentials":"i","private_key":"j",
      "clientSecret":"k","accessToken":"l","user_password":"m",
      "spinner":1,"author":"n","pages":[1,2],"opinion":"o","path":"/a.pdf"})");
  // Whole-key names match in any case and with any separator, and so do compound names such as
  // user_password. Words that merely contain "pin" or "auth" (spinner, author, opinion) keep their
  // values.
  EXPECT_EQ(mask_secrets(args), Json::parse(R"({
      "pwd":"***","passcode":"***","pin":"***","PIN":"***","apiKey":"***","api_key":"***",
      "API-KEY":"***","authorization":"***","Authorization":"***","auth":"***",
      "credentials":"***","private_key":"***","clientSecret":"***","accessToken":"***",
      "user_password":"***","spinner":1,"author":"n","pages":[1,2],"opinion":"o",
      "path":"/a.pdf"})"));
}

TEST(HostileInput, AFailedHandshakeNeverRepeatsTheLine) {
  Harness h;
  ::testing::internal::CaptureStderr();
  h.start();
  const std::string line = R"({"jsonrpc":"2.0","password":"hunter2-secret" not json)";
  h.send_raw(line);
  // Ending input makes the failed startup end the session.
  h.session->end_input();
  ASSERT_TRUE(h.wait_exit());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("Ornel MCP: avvio non riuscito: ")) << err;
  EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
  // The bad line is reported by its size in bytes, never by its content.
  EXPECT_NE(err.find(std::to_string(line.size()) + " bytes"), std::string::npos) << err;
}

TEST(HostileInput, PrivateFolderAndTraceAreTightenedWhenOpened) {
  ornel::testing::TempDir dir;
  const fs::path folder = dir / "mcp";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const fs::path trace_file = dir.write("mcp/trace.jsonl", "");
  ASSERT_EQ(::chmod(trace_file.c_str(), 0644), 0);
  // A link in the trace's place is never followed, nor is its target touched.
  const fs::path other = dir.write("other.txt", "mine");
  ASSERT_EQ(::chmod(other.c_str(), 0644), 0);

  // Opening the trace tightens the existing folder to 0700 and the file to 0600.
  write_trace(TraceLog{"1", folder}, "session", Json{{"event", "start"}});
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(trace_file), 0600u);
  EXPECT_FALSE(ornel::testing::TempDir::read(trace_file).empty());

  fs::remove(trace_file);
  fs::create_symlink(other, trace_file);
  write_trace(TraceLog{"1", folder}, "session", Json{{"event", "end"}});
  EXPECT_EQ(mode_of(other), 0644u);
  EXPECT_EQ(ornel::testing::TempDir::read(other), "mine");
}

// Whatever is on the pipe now, without waiting.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  // The read end is non-blocking, so an empty pipe ends the loop (read returns -1) instead of
  // waiting.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Held answers stay whole and in order: nothing is written before the release, except
// when a line too long to hold comes, which goes after the lines held before it.
TEST(HostileInput, HeldAnswersGoOutTogetherInTheirOrder) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  ::fcntl(ends[1], F_SETFL, 0);
  // The pipe must hold at least 128 KiB, so the 70 KiB line fits without a blocking write stalling
  // with no reader.
  ASSERT_GE(::fcntl(ends[0], F_SETPIPE_SZ, 1 << 20), 1 << 17);
  {
    FdLineSink sink(ends[1]);
    sink.hold();
    EXPECT_TRUE(sink.write_line("a"));
    EXPECT_TRUE(sink.write_line("b"));
    EXPECT_EQ(drain(ends[0]), "");
    sink.release();
    EXPECT_EQ(drain(ends[0]), "a\nb\n");

    const std::string long_line(70 * 1024, 'x');
    sink.hold();
    // Holds nest: after two holds, two releases are needed.
    sink.hold();
    EXPECT_TRUE(sink.write_line("c"));
    // The long line is too large to hold, so it flushes "c" first and then goes out itself. "d"
    // stays held.
    EXPECT_TRUE(sink.write_line(long_line));
    EXPECT_TRUE(sink.write_line("d"));
    EXPECT_EQ(drain(ends[0]), "c\n" + long_line + "\n");
    sink.release();
    EXPECT_EQ(drain(ends[0]), "");  // still held once
    sink.release();
    EXPECT_EQ(drain(ends[0]), "d\n");
    EXPECT_TRUE(sink.write_line("e"));
    EXPECT_EQ(drain(ends[0]), "e\n");
  }
  ::close(ends[0]);
  ::close(ends[1]);
}

// A 4 MiB line fed in 64 KiB chunks. examined() equal to the stream's length shows the partial
// line is not rescanned on each feed.
TEST(HostileInput, LineSplitterExaminesEachByteOnce) {
  LineSplitter splitter;
  std::vector<std::size_t> sizes;
  const std::string huge(4 * 1024 * 1024, 'x');
  const std::string stream = "a\n\nbc\n" + huge + "\nrest";
  constexpr std::size_t kChunk = 64 * 1024;
  for (std::size_t at = 0; at < stream.size(); at += kChunk) {
    splitter.feed(std::string_view(stream).substr(at, kChunk),
                  [&](std::string line) { sizes.push_back(line.size()); });
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 0, 2, huge.size()}));
  // The unterminated tail stays buffered until finish returns it.
  EXPECT_EQ(splitter.finish(), "rest");
  EXPECT_EQ(splitter.examined(), stream.size());
}

TEST(HostileInput, LineSplitterKeepsLinesWholeAcrossChunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  // Lines that span chunks are joined, and "\n\n" yields an empty line.
  for (std::string_view piece : {"ab", "c\nd", "\n\ne", "f\n"}) {
    splitter.feed(piece, [&](std::string line) { lines.push_back(std::move(line)); });
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "d", "", "ef"}));
  EXPECT_EQ(splitter.finish(), "");
}

// A hidden page that takes every call and never answers.
class SilentPage final : public EditorPage {
 public:
  Task<std::expected<void, EditorError>> evaluate(std::string script) override {
    if (script.starts_with("window.__ornelMcpCall")) ++calls;
    co_return std::expected<void, EditorError>();
  }
  // Atomic because evaluate runs on runtime threads while the test reads the count.
  std::atomic<int> calls{0};
};

TEST(HostileInput, APageThatLeftWithoutAnAddressIsToldInWords) {
  Runtime runtime{2, 1};
  auto bridge = std::make_shared<Bridge>(EditorPlaces{{"https://editor.example"}});
  auto page = std::make_shared<SilentPage>();
  EditorRunner runner{bridge, page, RunnerLimits{1s, 1s}};
  McpServer server;
  server.executor = runtime.executor();
  server.editor_state = bridge->state();
  // A redirect with an empty address yields kSignedOutNoAddressText instead of quoting the
  // address.
  bridge->state()->set(BridgeRedirected{""});
  std::promise<std::expected<EditorOutcome, std::string>> done;
  // The coroutine holds runner, server and promise by reference; all live on this stack until
  // runtime.stop below.
  runtime.spawn([](EditorRunner& r, McpServer& s,
                   std::promise<std::expected<EditorOutcome, std::string>>& p) -> Task<void> {
    CallContext call;
    RequestContext context;
    auto outcome = co_await r.run_editor_operation(s, context, call, "ocr", Json::object());
    p.set_value(std::move(outcome));
  }(runner, server, done));
  auto got = done.get_future();
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
  auto outcome = got.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), kSignedOutNoAddressText);
  EXPECT_EQ(page->calls.load(), 0);
  runtime.stop();
}

// Starts `pending` editor operations (one at the page, the others waiting for the editor
// lock), tears the runtime down under them and exits with 0.
[[noreturn]] void exit_with_pending_operations(int pending) {
  auto bridge = std::make_shared<Bridge>(EditorPlaces{{"https://editor.example"}});
  auto page = std::make_shared<SilentPage>();
  // The page never answers, so every operation is still pending when the runtime is stopped about
  // 50ms after the first call.
  EditorRunner runner{bridge, page, RunnerLimits{1s, 60s}};
  McpServer server;
  auto runtime = std::make_unique<Runtime>(2, 1);
  server.executor = runtime->executor();
  server.editor_state = bridge->state();
  bridge->state()->set(BridgeReady{EditorReady{"5.2", 1, {"ocr"}, {}}});
  for (int i = 0; i < pending; ++i) {
    runtime->spawn([](EditorRunner& r, McpServer& s) -> Task<void> {
      CallContext call;
      RequestContext context;
      (void)co_await r.run_editor_operation(s, context, call, "ocr", Json::object());
    }(runner, server));
  }
  while (page->calls.load() == 0) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);  // the others queue on the editor lock
  runtime->stop();
  // Destroying the runtime destroys the coroutines still suspended at the page and on the lock.
  // The death test then requires the process to reach exit(0) without crashing or hanging.
  runtime.reset();
  std::exit(0);
}

TEST(HostileInput, ExitWithEditorOperationsPendingIsClean) {
  // The "threadsafe" style re-runs the test binary for the child instead of forking a copy of this
  // multithreaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int pending : {2, 5}) {
    EXPECT_EXIT(exit_with_pending_operations(pending), ::testing::ExitedWithCode(0), "")
        << pending << " pending";
  }
}

}  // namespace
}  // namespace ornel::mcp::testing
