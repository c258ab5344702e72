/*
 * Serves the live channel on a private local socket. serve_live_pipe accepts connections from the
 * current user only and gives each one a strand and a serve_live_connection task. Inside a
 * connection, a reader task, a progress pump and the request runner all feed one Events queue,
 * which the connection loop drains. Requests are handled one at a time per connection. Each
 * request gets a number, and progress or outcomes carrying any other number are skipped, so events
 * left over from an earlier request are never written. spawn_live_host picks the socket path and
 * starts the listener on the app runtime.
 */
#include "mcp/live/live_host.h"

#include <fmt/format.h>

#include <cstdio>
#include <variant>

#include <asio/strand.hpp>

#include "core/log.h"
#include "platform/local_socket.h"

namespace ornel::mcp {
namespace {

// What a connection's task waits for, from its reader, the running request's progress and
// the dispatch. Progress and outcomes carry the number of the request they belong to.
struct LineRead {
  std::string text;
};
struct InputEnded {};
struct ProgressOf {
  std::uint64_t request;
  ProgressReport report;
};
struct OutcomeOf {
  std::uint64_t request;
  LiveOutcome outcome;
};
using ConnectionEvent = std::variant<LineRead, InputEnded, ProgressOf, OutcomeOf>;
using Events = Unbounded<ConnectionEvent>;

void log_unavailable(std::string_view error) {
  // This line has no program prefix: assistants' users look for it as it is.
  const std::string line = fmt::format(fmt::runtime(kLiveUnavailableFormat), error) + "\n";
  // The line is written straight to stderr and flushed at once.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Task<void> read_requests(std::shared_ptr<LiveSocket> socket, Events events) {
  LineReader reader;
  for (;;) {
    auto line = co_await read_line(*socket, reader);
    // Both a read error and the end of input stop the reader, and either way InputEnded is sent
    // once.
    if (!line || !*line) break;
    (void)events.send(LineRead{std::move(**line)});
  }
  (void)events.send(InputEnded{});
}

Task<void> pump_progress(ProgressSender progress, std::uint64_t request, Events events) {
  // This forwards reports until receive yields none; closing the sender in the connection loop
  // ends it.
  while (auto report = co_await progress.receive()) {
    (void)events.send(ProgressOf{request, std::move(*report)});
  }
}

Task<void> run_request(std::shared_ptr<LiveDispatch> dispatch, LiveRequest request,
                       ProgressSender progress, std::stop_token cancel, std::uint64_t number,
                       Events events) {
  LiveOutcome outcome = std::unexpected(editor_error(kInternal, "the request failed"));
  // An exception becomes a kInternal error, so the connection loop still gets an OutcomeOf for
  // this number and leaves its wait.
  try {
    outcome = co_await dispatch->dispatch_live_request(std::move(request), std::move(progress),
                                                       std::move(cancel));
  } catch (const std::exception& e) {
    outcome = std::unexpected(editor_error_detail(kInternal, e.what()));
  }
  (void)events.send(OutcomeOf{number, std::move(outcome)});
}

LiveEvent event_of(LiveOutcome outcome) {
  if (outcome) return LiveEvent(std::move(*outcome));
  return LiveEvent(std::move(outcome.error()));
}

}  // namespace

Task<void> serve_live_connection(LiveSocket raw, std::shared_ptr<LiveDispatch> dispatch) {
  auto executor = co_await asio::this_coro::executor;
  // The socket is shared with the reader task, which keeps using it while this loop writes.
  auto socket = std::make_shared<LiveSocket>(std::move(raw));
  Events events(executor);
  asio::co_spawn(executor, read_requests(socket, events), asio::detached);
  std::uint64_t number = 0;
  bool open = true;
  while (open) {
    auto next = co_await events.receive();
    if (!next || std::holds_alternative<InputEnded>(*next)) break;
    auto* line = std::get_if<LineRead>(&*next);
    // Progress or an outcome from a finished request arriving between requests is ignored here.
    if (line == nullptr) continue;  // left over from an earlier request
    auto request = read_live_request(line->text);
    // A line that cannot be read as a request gets an error line and does not use up a request
    // number.
    if (!request) {
      const std::string failed =
          write_live_event(editor_error_detail(kBadArgs, "bad request: " + request.error()));
      if (!co_await write_line(*socket, failed)) break;
      continue;
    }

    ++number;
    std::stop_source stop;
    ProgressSender progress(executor);
    // Both tasks are spawned on this coroutine's executor, the connection's strand, so they never
    // run at the same time as this loop.
    asio::co_spawn(executor, pump_progress(progress, number, events), asio::detached);
    asio::co_spawn(executor,
                   run_request(dispatch, std::move(*request), progress, stop.get_token(), number,
                               events),
                   asio::detached);
    for (;;) {
      auto event = co_await events.receive();
      // A closed queue ends the connection without waiting for the outcome.
      if (!event) {
        open = false;
        break;
      }
      if (std::holds_alternative<InputEnded>(*event)) {
        // The client went away: the request is cancelled and its outcome dropped.
        stop.request_stop();
        open = false;
        continue;
      }
      if (auto* report = std::get_if<ProgressOf>(&*event)) {
        if (report->request != number || !open) continue;
        const std::string line_out = write_live_event(report->report);
        // A failed progress write cancels the request, but the loop still waits for its outcome.
        if (!co_await write_line(*socket, line_out)) stop.request_stop();
        continue;
      }
      if (auto* done = std::get_if<OutcomeOf>(&*event); done && done->request == number) {
        // Closing the sender lets pump_progress finish.
        progress.close();
        if (open) {
          const std::string line_out = write_live_event(event_of(std::move(done->outcome)));
          if (!co_await write_line(*socket, line_out)) open = false;
        }
        break;
      }
      // A line sent while the request runs is not queued.
    }
  }
  asio::error_code ignored;
  // Shutdown and close errors are ignored, since the connection is over either way.
  socket->shutdown(LiveSocket::shutdown_both, ignored);
  socket->close(ignored);
}

Task<void> serve_live_pipe(std::shared_ptr<LiveDispatch> dispatch, fs::path socket_path) {
  auto executor = co_await asio::this_coro::executor;
  auto fd = platform::listen_private_socket(socket_path);
  if (!fd) {
    log_unavailable(fd.error());
    co_return;
  }
  asio::local::stream_protocol::acceptor acceptor(executor);
  asio::error_code ec;
  // The listening descriptor made by the platform layer is adopted by the acceptor.
  acceptor.assign(asio::local::stream_protocol(), *fd, ec);
  if (ec) {
    log_unavailable(ec.message());
    co_return;
  }
  for (;;) {
    // Each connection gets a new strand, so different connections can progress independently.
    auto strand = asio::make_strand(executor);
    asio::error_code accepted;
    LiveSocket socket =
        co_await acceptor.async_accept(strand, asio::redirect_error(asio::use_awaitable, accepted));
    // An accept error ends the whole listener, not just one connection.
    if (accepted) {
      log_unavailable(accepted.message());
      co_return;
    }
    // A peer from another user is logged, and its socket is closed when it goes out of scope on
    // continue.
    if (!platform::peer_is_current_user(socket.native_handle())) {
      log_line("canale locale: connessione di un altro utente rifiutata");
      continue;
    }
    asio::co_spawn(strand, serve_live_connection(std::move(socket), dispatch), asio::detached);
  }
}

void spawn_live_host(host::App& app, ShellHooks hooks, LiveHostSetup setup,
                     std::optional<fs::path> socket_path) {
  // An explicit path takes priority; otherwise one is derived from live_pipe_name(), and if that
  // fails nothing is started.
  if (!socket_path) {
    auto path = platform::private_socket_path(live_pipe_name());
    if (!path) {
      log_unavailable(path.error());
      return;
    }
    socket_path = std::move(*path);
  }
  // One LiveDispatch is shared by every connection, so its m_run_lock orders operations across all
  // of them.
  auto dispatch = std::make_shared<LiveDispatch>(app, std::move(hooks), std::move(setup));
  app.runtime().spawn(serve_live_pipe(std::move(dispatch), std::move(*socket_path)));
}

}  // namespace ornel::mcp
