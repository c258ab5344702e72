/*
 * Implements LiveClient over a local stream socket. live_call serializes the request, then
 * connects: for "show", or "run" with a path but no window label, it first starts the desktop
 * program when nobody listens. It writes the one request line and races reading event lines
 * against the stop token. Progress events go to the optional sender as they arrive, and the first
 * done or failed event ends the call. Either way the socket is then shut down and closed, which is
 * how a cancelled request reaches the desktop end.
 */
#include "mcp/live/socket_live_client.h"

#include <asio/local/stream_protocol.hpp>

#include "mcp/cancellation.h"
#include "mcp/editor_runner.h"
#include "mcp/live_protocol.h"
#include "platform/local_socket.h"
#include "platform/program_start.h"

namespace ornel::mcp {
namespace {

using Socket = asio::local::stream_protocol::socket;
using Clock = std::chrono::steady_clock;
using Answer = std::expected<LiveAnswer, EditorError>;

// Starts this executable detached, passing the document path as its only argument when one is
// given. Failing to locate the executable or to start it becomes a kUnavailable error carrying the
// platform's text.
std::expected<void, EditorError> start_this_program(const std::optional<fs::path>& document) {
  auto program = platform::own_executable();
  if (!program) return std::unexpected(editor_error_detail(kUnavailable, program.error()));
  std::vector<std::string> args;
  if (document) args.push_back(document->string());
  auto started = platform::start_detached(*program, args);
  if (!started) {
    return std::unexpected(
        editor_error_detail(kUnavailable, std::string(kStartFailedPrefix) + started.error()));
  }
  return {};
}

class SocketLiveClient final : public LiveClient {
 public:
  // The constructor fills in the defaults, so every later call may invoke socket_path and
  // start_desktop without checking them.
  explicit SocketLiveClient(LiveClientSetup setup) : m_setup(std::move(setup)) {
    if (!m_setup.socket_path) {
      m_setup.socket_path = [] { return platform::private_socket_path(live_pipe_name()); };
    }
    if (!m_setup.start_desktop) m_setup.start_desktop = start_this_program;
  }

  Task<Answer> live_call(LiveRequest request, std::optional<ProgressSender> progress,
                         std::stop_token cancel) override {
    auto line = write_live_request(request);
    if (!line) co_return std::unexpected(editor_error_detail(kInternal, line.error()));

    std::optional<fs::path> start_with;
    bool may_start = false;
    // Only these two requests may launch the desktop program. A run addressed by window label,
    // "current" and "export" all need a program that is already listening.
    if (const auto* show = std::get_if<LiveShow>(&request)) {
      may_start = true;
      start_with = show->path;
    } else if (const auto* run = std::get_if<LiveRun>(&request); run && run->path && !run->window) {
      may_start = true;
      start_with = run->path;
    }

    // This placeholder error is never read: both branches below assign socket.
    std::expected<Socket, EditorError> socket = std::unexpected(EditorError{});
    if (may_start) {
      socket = co_await start_desktop_and_connect(start_with);
    } else {
      auto opened = co_await open_live_pipe();
      if (opened) {
        socket = std::move(*opened);
      } else {
        // When nobody listens, the connection's own error text is replaced by kDesktopNotRunning
        // under kNoDocument.
        socket = std::unexpected(editor_error(kNoDocument, kDesktopNotRunning));
      }
    }
    if (!socket) co_return std::unexpected(std::move(socket.error()));

    auto written = co_await write_line(*socket, *line);
    if (!written) {
      co_return std::unexpected(
          editor_error_detail(kUnavailable, std::string(kLostContactPrefix) + written.error()));
    }

    using namespace asio::experimental::awaitable_operators;
    // The awaitable || runs both and cancels whichever has not finished. Index 0 holds the reading
    // result and index 1 means the stop token fired first.
    auto first = co_await (read_events(*socket, progress) || wait_stopped(cancel));
    asio::error_code ignored;
    // The socket is closed on every outcome. After a cancel, this close is what tells the desktop
    // end the client went away. Errors are ignored because the answer is already decided.
    socket->shutdown(Socket::shutdown_both, ignored);
    socket->close(ignored);
    if (first.index() == 1) co_return std::unexpected(editor_error(kCancelled, kCancelledText));
    co_return std::move(std::get<0>(first));
  }

 private:
  // One connection attempt, retried while every slot of the listener is taken.
  Task<std::expected<Socket, std::string>> open_live_pipe() {
    auto executor = co_await asio::this_coro::executor;
    // The clock starts before the path is resolved, so busy_limit counts from the first attempt.
    const auto start = Clock::now();
    auto path = m_setup.socket_path();
    if (!path) co_return std::unexpected(std::move(path.error()));
    for (;;) {
      Socket socket(executor);
      asio::error_code ec;
      const asio::local::stream_protocol::endpoint endpoint(path->string());
      co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) {
        // A connection is refused if its peer is not running as the current user, even though the
        // connect succeeded.
        if (!platform::peer_is_current_user(socket.native_handle())) {
          co_return std::unexpected(std::string("the live channel is served by another user"));
        }
        co_return std::move(socket);
      }
      // Only a listener whose slots are all taken (try_again or would_block) is retried. The
      // elapsed time is truncated to whole seconds, so with busy_limit 4 s retries stop once
      // waited reaches 5 s, pausing busy_pause (50 ms) between tries.
      const bool busy = ec == asio::error::try_again || ec == asio::error::would_block;
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
      if (!busy || waited > m_setup.busy_limit) co_return std::unexpected(ec.message());
      co_await sleep_for(m_setup.busy_pause);
    }
  }

  Task<std::expected<Socket, EditorError>> start_desktop_and_connect(
      std::optional<fs::path> document) {
    // A program already listening is used without starting another.
    if (auto socket = co_await open_live_pipe()) co_return std::move(*socket);
    auto started = m_setup.start_desktop(document);
    if (!started) co_return std::unexpected(std::move(started.error()));
    const auto start = Clock::now();
    for (;;) {
      // The loop polls every poll_pause and discards each failed attempt's error. start_limit is
      // checked only after a failure, so with 250 ms and 60000 ms it makes about 240 polls before
      // giving up.
      co_await sleep_for(m_setup.poll_pause);
      if (auto socket = co_await open_live_pipe()) co_return std::move(*socket);
      if (Clock::now() - start > m_setup.start_limit) {
        co_return std::unexpected(editor_error(kUnavailable, kStartTimeoutText));
      }
    }
  }

  static Task<Answer> read_events(Socket& socket, std::optional<ProgressSender> progress) {
    LineReader reader;
    for (;;) {
      auto line = co_await read_line(socket, reader);
      if (!line) {
        co_return std::unexpected(
            editor_error_detail(kUnavailable, std::string(kLostContactPrefix) + line.error()));
      }
      // End of stream before a done or failed event means the desktop end hung up mid-request.
      if (!*line) co_return std::unexpected(editor_error(kUnavailable, kConnectionClosedText));
      auto event = read_live_event(**line);
      if (!event) {
        // A Base64 failure in the outputs keeps the decoder's text as it is. Every other parse
        // failure is prefixed with kBadAnswerPrefix.
        if (event.error().bad_output) {
          co_return std::unexpected(editor_error_detail(kInternal, std::move(event.error().text)));
        }
        co_return std::unexpected(editor_error_detail(
            kInternal, std::string(kBadAnswerPrefix) + event.error().text));
      }
      if (auto* report = std::get_if<ProgressReport>(&*event)) {
        // The send result is discarded, so a progress report that cannot be delivered does not end
        // the call.
        if (progress) (void)send_progress(*progress, std::move(*report));
        continue;
      }
      // A failed event passes the desktop program's own code and message through unchanged.
      if (auto* failed = std::get_if<EditorError>(&*event)) co_return std::unexpected(std::move(*failed));
      auto& done = std::get<LiveDone>(*event);
      co_return LiveAnswer{std::move(done.result), std::move(done.outputs)};
    }
  }

  LiveClientSetup m_setup;
};

}  // namespace

std::shared_ptr<LiveClient> make_socket_live_client(LiveClientSetup setup) {
  return std::make_shared<SocketLiveClient>(std::move(setup));
}

}  // namespace ornel::mcp
