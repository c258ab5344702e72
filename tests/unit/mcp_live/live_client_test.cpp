// The live client against a scripted desktop end on a real private socket, and the desktop
// program's connection loop as a client sees it.
#include "mcp/live/socket_live_client.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <asio/local/stream_protocol.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "mcp/live_protocol.h"
#include "platform/local_socket.h"
#include "support/temp_dir.h"

namespace ornel::mcp {
namespace {

using Socket = asio::local::stream_protocol::socket;
using Answer = std::expected<LiveAnswer, EditorError>;

// Accepts one connection on its own thread, records the request line and answers with the
// scripted lines (then closes, unless told to hold the connection open).
class ScriptedDesktop {
 public:
  // Listens at the path before the constructor returns, so a client that polls for the socket can
  // connect as soon as construction ends; the thread then serves exactly one connection.
  ScriptedDesktop(fs::path path, std::vector<std::string> lines, bool hold = false)
      : m_path(std::move(path)) {
    auto fd = platform::listen_private_socket(m_path);
    EXPECT_TRUE(fd) << fd.error();
    m_acceptor.assign(asio::local::stream_protocol(), *fd);
    // The thread uses m_io, m_acceptor and both promises through this pointer, so the destructor
    // must join it before those members go away.
    m_thread = std::thread([this, lines = std::move(lines), hold] {
      Socket socket(m_io);
      asio::error_code ec;
      // If accept fails, the thread ends without setting the request promise.
      m_acceptor.accept(socket, ec);
      if (ec) return;
      asio::streambuf in;
      // Reads up to the first newline; the whole buffer becomes the request, newline included,
      // which is why every expected request in these tests ends with "\n".
      asio::read_until(socket, in, '\n', ec);
      std::string request((std::istreambuf_iterator<char>(&in)), std::istreambuf_iterator<char>());
      // Set only after the line is read, so request() blocks until the client has sent its
      // request.
      m_request.set_value(request);
      // Lines go out in script order; write errors land in ec and are not checked.
      for (const std::string& line : lines) asio::write(socket, asio::buffer(line), ec);
      if (hold) {
        char c;
        // Blocks on a one-byte read that returns only when the client closes, because the scripted
        // lines never end the exchange.
        socket.read_some(asio::buffer(&c, 1), ec);  // until the client closes
        // A close with the progress line still unread arrives as a reset.
        m_closed_by_client.set_value(ec == asio::error::eof || ec == asio::error::connection_reset);
      }
    });
  }
  // Closes the acceptor and then joins the serving thread.
  ~ScriptedDesktop() {
    asio::error_code ec;
    m_acceptor.close(ec);
    if (m_thread.joinable()) m_thread.join();
  }
  // Blocks until the request arrives; a promise hands out its future only once, so call this at
  // most once per desktop.
  std::string request() { return m_request.get_future().get(); }
  // Set only when hold is true, so only holding desktops may call this.
  bool closed_by_client() { return m_closed_by_client.get_future().get(); }

 private:
  fs::path m_path;
  asio::io_context m_io;
  // Declared after m_io so that m_io already exists when the acceptor is built from it.
  asio::local::stream_protocol::acceptor m_acceptor{m_io};
  std::thread m_thread;
  std::promise<std::string> m_request;
  std::promise<bool> m_closed_by_client;
};

class LiveClientTest : public ::testing::Test {
 protected:
  // The fake start hook records which document was asked for and runs on_start, so a test can
  // bring up a ScriptedDesktop as the program that was started.
  LiveClientTest() {
    setup.socket_path = [this] { return platform::private_socket_path_in(dir.path(), "sock"); };
    setup.start_desktop = [this](const std::optional<fs::path>& document) -> std::expected<void, EditorError> {
      started.push_back(document);
      if (on_start) on_start();
      return {};
    };
    // With 20 ms polls and a 300 ms limit, the client tries about 15 times before it gives up.
    setup.poll_pause = std::chrono::milliseconds(20);
    setup.start_limit = std::chrono::milliseconds(300);
  }
  // Stops the runtime before members such as dir and setup are destroyed.
  ~LiveClientTest() override { runtime.stop(); }

  fs::path socket() { return *platform::private_socket_path_in(dir.path(), "sock"); }

  // Builds a fresh client for each call, runs its coroutine on the runtime and blocks the test
  // thread on the result.
  Answer call(LiveRequest request, std::optional<ProgressSender> progress = {},
              std::stop_token cancel = {}) {
    auto client = make_socket_live_client(setup);
    auto task = client->live_call(std::move(request), std::move(progress), cancel);
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
  }

  Runtime runtime{2, 1};
  ornel::testing::TempDir dir;
  LiveClientSetup setup;
  std::vector<std::optional<fs::path>> started;
  std::function<void()> on_start;
};

// Nothing listens and current is not a reason to start the program, so the start hook is never
// called.
TEST_F(LiveClientTest, WithoutADesktopProgramCurrentFailsAndStartsNothing) {
  auto answer = call(LiveCurrent{});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (EditorError{"NO_DOCUMENT", std::string(kDesktopNotRunning)}));
  EXPECT_TRUE(started.empty());
}

TEST_F(LiveClientTest, ShowStartsTheDesktopProgramAndPollsUntilItListens) {
  std::unique_ptr<ScriptedDesktop> desktop;
  // The desktop is created inside the start hook, so the socket exists before the client's first
  // poll after starting.
  on_start = [&] { desktop = std::make_unique<ScriptedDesktop>(socket(), std::vector<std::string>{"{\"done\":{\"result\":{\"shown\":true}}}\n"}); };
  // A path with spaces and parentheses must reach both the start hook and the JSON request
  // unchanged.
  auto answer = call(LiveShow{"/docs/a (Ornel).pdf", 2});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->result, (Json{{"shown", true}}));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], fs::path("/docs/a (Ornel).pdf"));
  EXPECT_EQ(desktop->request(), "{\"op\":\"show\",\"path\":\"/docs/a (Ornel).pdf\",\"page\":2}\n");
}

// on_start is empty, so nothing ever listens; the client polls until the 300 ms start_limit and
// asks to start exactly once.
TEST_F(LiveClientTest, ADesktopProgramThatNeverListensTimesOut) {
  auto answer = call(LiveRun{fs::path("/docs/a.pdf"), std::nullopt, "info", Json::object(), {}, {}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), (EditorError{"UNAVAILABLE", std::string(kStartTimeoutText)}));
  EXPECT_EQ(started.size(), 1u);
}

// One scripted exchange and the error it should produce.
struct AnswerCase {
  std::vector<std::string> lines;
  std::optional<EditorError> error;  // none: success
};

// Case 0 sends two progress lines, the second ending in CRLF with null total and message, then a
// done line whose pdf output is checked below as four bytes; case 1 maps a failed line to its code
// and message; case 2 ends the stream after progress; case 3 is an empty line; case 4 gives the
// pdf output without the padding of case 0.
TEST_F(LiveClientTest, AnswersAsTheEventsSay) {
  const std::vector<AnswerCase> cases = {
      {{"{\"progress\":{\"done\":1.0,\"total\":2.0,\"message\":\"a\"}}\n",
        "{\"progress\":{\"done\":2.0,\"total\":null,\"message\":null}}\r\n",
        "{\"done\":{\"result\":7,\"outputs\":{\"pdf\":\"JVBERg==\"}}}\n"},
       std::nullopt},
      {{"{\"failed\":{\"code\":\"PASSWORD\",\"message\":\"locked\"}}\n"}, EditorError{"PASSWORD", "locked"}},
      {{"{\"progress\":{\"done\":1}}\n"}, EditorError{"UNAVAILABLE", std::string(kConnectionClosedText)}},
      {{"\n"}, std::nullopt},  // checked below: INTERNAL with the reader's text
      {{"{\"done\":{\"result\":1,\"outputs\":{\"pdf\":\"JVBERg\"}}}\n"}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // Removes the socket file left by the previous case's desktop so the next one can listen at
    // the same path.
    fs::remove(socket());
    ScriptedDesktop desktop(socket(), cases[i].lines);
    // A fresh sender for each case; only case 0 reads reports from it.
    ProgressSender progress(runtime.executor());
    auto answer = call(LiveExport{"editor-1"}, progress);
    EXPECT_EQ(desktop.request(), "{\"op\":\"export\",\"window\":\"editor-1\"}\n");
    // Branches on the index: for cases 0, 3 and 4 the error field is not consulted.
    if (i == 0) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(answer->result, Json(7));
      EXPECT_EQ(answer->outputs.at("pdf"), (std::vector<std::uint8_t>{'%', 'P', 'D', 'F'}));
      // Reports come out in the order the desktop sent them.
      auto first = asio::co_spawn(runtime.executor(), progress.receive(), asio::use_future).get();
      auto second = asio::co_spawn(runtime.executor(), progress.receive(), asio::use_future).get();
      EXPECT_EQ(first->message, "a");
      EXPECT_EQ(second->done, 2.0);
      EXPECT_FALSE(second->total);
    } else if (i == 3 || i == 4) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().code, "INTERNAL");
      if (i == 3) {
        EXPECT_TRUE(answer.error().message.starts_with(kBadAnswerPrefix)) << answer.error().message;
      }
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *cases[i].error);
    }
  }
}

TEST_F(LiveClientTest, CancellingClosesTheConnectionAtOnce) {
  // hold keeps the connection open after the progress line, so the call can only end through
  // cancellation.
  ScriptedDesktop desktop(socket(), {"{\"progress\":{\"done\":1}}\n"}, true);
  std::stop_source stop;
  auto client = make_socket_live_client(setup);
  auto task = client->live_call(LiveExport{"editor-1"}, std::nullopt, stop.get_token());
  auto answer = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  (void)desktop.request();
  stop.request_stop();
  auto got = answer.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "CANCELLED");
  // True when the desktop's read ended in end of file or a reset, i.e. the client closed the
  // connection.
  EXPECT_TRUE(desktop.closed_by_client());
}

}  // namespace
}  // namespace ornel::mcp
