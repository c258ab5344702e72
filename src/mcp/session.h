// The MCP session engine: JSON-RPC 2.0 over lines, independent of the transport. A
// transport feeds it one line at a time and gives it one serialised sink for its answers;
// the engine runs the handshake, dispatches each request on its own task with its own
// cancellation, routes the client's answers to the server's own requests, and turns
// malformed lines into JSON-RPC errors without ending the session.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/protocol.h"

namespace ornel::mcp {

// Where frames go. Implementations write each line whole (serialised between threads).
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Writes the text and one line feed; false when the transport failed.
  virtual bool write_line(std::string_view line) = 0;
  // Between hold() and the matching release() the lines written, from any thread, may be
  // gathered and written together, in their order, at release() at the latest.
  virtual void hold() {}
  virtual void release() {}
};

// What the client said in its `initialize` request.
struct ClientHello {
  std::string requested_version;  // the client's "protocolVersion"
  std::string negotiated_version;
  Json capabilities = Json::object();
  Json client_info;  // the "clientInfo" object, or null
};

// The connection to the client as request handlers see it.
class Peer {
 public:
  virtual ~Peer() = default;
  // Writes one notification; false when it could not be written.
  virtual bool notify(std::string_view method, Json params) = 0;
  // Sends a request to the client and waits for its answer, at most `limit`, ending early
  // when `stop` is requested (the client is then told the request was cancelled).
  virtual Task<std::expected<Json, RpcError>> request(std::string method, Json params,
                                                      std::chrono::steady_clock::duration limit,
                                                      std::stop_token stop) = 0;
  // The client's `initialize`, when the session began with one.
  virtual std::optional<ClientHello> client_hello() const = 0;
};

// One request as its handler receives it.
struct RequestContext {
  Json id;                       // the JSON-RPC id: a text or an integer
  Json meta;                     // the request's "_meta" object, or null
  std::string protocol_version;  // named in "_meta", else the negotiated one
  std::shared_ptr<Peer> peer;
  std::stop_token cancel;  // requested by the client's cancellation notice
};

// The answer to a request that needed no waiting: a result, already serialised when
// `result_text` is set (compact JSON, written as it stands), or an error.
struct ImmediateAnswer {
  std::expected<Json, RpcError> outcome;
  std::shared_ptr<const std::string> result_text;
};

// The server side of the method table.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // The answer of a request served from memory, computed on the caller's thread; none when
  // the request waits for something and runs on its own task (handle_request).
  virtual std::optional<ImmediateAnswer> answer_now(const std::string& /*method*/,
                                                    const Json& /*params*/,
                                                    const RequestContext& /*context*/) {
    return std::nullopt;
  }
  // Called once per request, concurrently for concurrent requests. `params` is the
  // request's params, or null when it had none.
  virtual Task<std::expected<Json, RpcError>> handle_request(std::string method, Json params,
                                                             RequestContext context) = 0;
  // The `initialize` answer; the session sets its "protocolVersion".
  virtual Json server_description() = 0;
};

inline constexpr std::int64_t kRequestTimedOut = -32001;
inline constexpr std::int64_t kConnectionClosed = -32000;

class Session final : public Peer, public std::enable_shared_from_this<Session> {
 public:
  static std::shared_ptr<Session> create(asio::any_io_executor executor,
                                         std::shared_ptr<LineSink> sink,
                                         std::shared_ptr<RequestHandler> handler);

  // One line read from the transport (without its line feed). Thread-safe. Once the
  // session serves requests and has caught up with the lines queued before, each line is
  // handled on the calling thread: requests answered from memory are answered there, in
  // the order of their lines; the others start their own task.
  void feed_line(std::string line);
  // Lines fed between the two (one read of the transport) may have their answers written
  // together when the last is handled. Thread-safe.
  void hold_answers() { m_sink->hold(); }
  void release_answers() { m_sink->release(); }
  // The transport reached the end of its input. Thread-safe.
  void end_input();

  // Reads messages until the session starts: an `initialize` answered, or a request that
  // names a known protocol version in its `_meta`. The error text says why it failed.
  Task<std::expected<void, std::string>> handshake();
  // Serves requests until the input ends; request tasks still running go on.
  Task<void> serve();

  bool notify(std::string_view method, Json params) override;
  Task<std::expected<Json, RpcError>> request(std::string method, Json params,
                                              std::chrono::steady_clock::duration limit,
                                              std::stop_token stop) override;
  std::optional<ClientHello> client_hello() const override;

  // Requests whose handlers are still running.
  std::size_t requests_in_flight() const;

 private:
  Session(asio::any_io_executor executor, std::shared_ptr<LineSink> sink,
          std::shared_ptr<RequestHandler> handler);

  enum class Step { Waiting, Started, StartedStateless, Failed };
  enum class Initialize { Answered, Refused, WriteFailed };
  struct Message;

  Task<Step> handshake_step(Message message, std::string& failure);
  Task<std::optional<std::string>> next_line();
  void handle_line(const std::string& line);
  void process(Message message);
  void dispatch_request(Message message);
  static Task<void> run_request(std::shared_ptr<Session> self, std::string key, std::string method,
                                Json params, RequestContext context);
  void handle_notification(const Message& message);
  void route_response(const Message& message);
  Initialize answer_initialize(const Json& id, const Json& params, bool first);
  std::optional<RpcError> check_request(const Message& message, std::string& version) const;

  bool write(const Json& message);
  bool answer(const Json& id, std::expected<Json, RpcError> outcome);
  bool answer_text(const Json& id, const std::string& result);

  asio::any_io_executor m_executor;
  std::shared_ptr<LineSink> m_sink;
  std::shared_ptr<RequestHandler> m_handler;
  Unbounded<std::optional<std::string>> m_lines;

  std::mutex m_feed_mutex;
  std::size_t m_queued = 0;  // lines in m_lines not yet taken
  bool m_inline = false;     // lines are handled by feed_line's caller

  mutable std::mutex m_mutex;
  std::optional<ClientHello> m_hello;
  std::string m_negotiated;
  std::optional<std::string> m_first_line;  // the request that started a stateless session
  std::map<std::string, std::shared_ptr<std::stop_source>> m_in_flight;  // by compact id
  std::map<std::int64_t, OneShot<Json>::Sender> m_outgoing;
  std::int64_t m_next_outgoing = 0;
  bool m_input_ended = false;
};

}  // namespace ornel::mcp
