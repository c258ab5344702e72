/*
 * Implements the session engine: lines arrive through feed_line, are parsed and classified into
 * requests, notifications, responses or invalid messages, and are answered as JSON-RPC frames
 * through the sink. handshake() must run first; it reads from the line channel until an initialize
 * is answered or a request names a known protocol version. serve() then drains what is still
 * queued and switches feed_line to handling lines on the caller's thread. Requests not answered
 * from memory run as detached tasks registered in m_in_flight by their compact id so cancellation
 * notices can reach them, while the server's own requests wait in m_outgoing for the client's
 * response. m_feed_mutex guards the queue count and the inline flag; m_mutex guards the other
 * shared fields.
 */
#include "mcp/session.h"

#include <utility>

#include <asio/experimental/awaitable_operators.hpp>

#include "mcp/cancellation.h"

namespace ornel::mcp {

// Kind stays Invalid unless classify_body proves otherwise, so any shape it does not recognise is
// answered as an invalid request.
struct Session::Message {
  enum class Kind { Request, Notification, Response, Invalid };
  Kind kind = Kind::Invalid;
  Json body;
  Json id;  // the request's id when it is a valid one, else null
  std::string method;
};

namespace {

constexpr std::string_view kJsonRpc = "2.0";

// An empty line also counts as blank, since find_first_not_of then finds nothing; blank lines are
// skipped, not answered.
bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// Reads one line as a JSON-RPC message; a text that is not JSON, or JSON nested too deep
// for the walks over it that follow, is a parse error.
std::expected<Json, std::string> parse_line(std::string_view line) {
  // Only one trailing carriage return is stripped, so lines ending in CRLF parse like lines ending
  // in LF.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto body = parse_json_bounded(line);
  if (!body) return std::unexpected(std::string("Parse error"));
  return std::move(*body);
}

// A missing "params" yields null, which handlers receive as "no params".
Json params_of(const Json& body) {
  auto it = body.find("params");
  return it == body.end() ? Json() : *it;
}

Json meta_of(const Json& params) {
  // An array as params has no "_meta", so it gives null like a missing one.
  if (!params.is_object()) return Json();
  auto it = params.find("_meta");
  return it == params.end() ? Json() : *it;
}

Json envelope() { return Json{{"jsonrpc", kJsonRpc}}; }

RpcError invalid_request(std::string_view detail) {
  // The data field stays empty; the detail follows the fixed "Invalid Request: " prefix.
  return RpcError{kInvalidRequest, "Invalid Request: " + std::string(detail), std::nullopt};
}

}  // namespace

std::shared_ptr<Session> Session::create(asio::any_io_executor executor,
                                         std::shared_ptr<LineSink> sink,
                                         std::shared_ptr<RequestHandler> handler) {
  // The constructor is private, so make_shared cannot reach it; the session must live in a
  // shared_ptr because its methods hand out shared_from_this() to request contexts and tasks.
  return std::shared_ptr<Session>(
      new Session(std::move(executor), std::move(sink), std::move(handler)));
}

Session::Session(asio::any_io_executor executor, std::shared_ptr<LineSink> sink,
                 std::shared_ptr<RequestHandler> handler)
    : m_executor(executor),
      m_sink(std::move(sink)),
      m_handler(std::move(handler)),
      m_lines(executor) {}

void Session::feed_line(std::string line) {
  {
    std::lock_guard lock(m_feed_mutex);
    // Until serve() switches to inline handling, lines are queued and counted; count and flag
    // share m_feed_mutex, so no line can be queued after serve() has seen the count reach zero and
    // set the flag.
    if (!m_inline) {
      ++m_queued;
      m_lines.send(std::move(line));
      return;
    }
  }
  // Handled outside m_feed_mutex, so a long dispatch does not block other feed_line or end_input
  // calls on that lock.
  handle_line(line);
}

void Session::end_input() {
  std::lock_guard lock(m_feed_mutex);
  // The end marker always goes through the channel, even in inline mode, because serve() waits on
  // the channel and only this marker ends its loop; the lock orders it after any line queued
  // before.
  m_lines.send(std::nullopt);
}

Task<std::optional<std::string>> Session::next_line() {
  std::optional<std::optional<std::string>> item = co_await m_lines.receive();
  // The end marker and an empty receive both end the input; neither was counted in m_queued, so
  // only real lines decrement it.
  if (!item || !*item) co_return std::nullopt;
  {
    std::lock_guard lock(m_feed_mutex);
    --m_queued;
  }
  co_return std::move(*item);
}

// True only when the sink wrote the line; callers treat false as a dead transport.
bool Session::write(const Json& message) { return m_sink->write_line(dump_compact(message)); }

bool Session::answer(const Json& id, std::expected<Json, RpcError> outcome) {
  Json message = envelope();
  // The id is echoed as given; a null id answers lines whose id could not be read.
  message["id"] = id;
  if (outcome) {
    message["result"] = std::move(*outcome);
  } else {
    message["error"] = outcome.error().to_json();
  }
  return write(message);
}

bool Session::answer_text(const Json& id, const std::string& result) {
  // The compact form of {"id", "jsonrpc", "result"}, keys in the order write() sorts them.
  std::string line;
  // The 48 spare bytes cover the fixed text around id and result; for example id 7 and result
  // {"a":1} give {"id":7,"jsonrpc":"2.0","result":{"a":1}}.
  line.reserve(result.size() + 48);
  line += R"({"id":)";
  line += dump_compact(id);
  line += R"(,"jsonrpc":"2.0","result":)";
  line += result;
  line += '}';
  return m_sink->write_line(line);
}

namespace {

// Classifies a parsed body. A request with an id that is neither a text nor an integer
// is invalid; the id is then unknown and the error answer carries null.
template <class M>
M classify_body(Json body) {
  M m;
  m.body = std::move(body);
  const Json& b = m.body;
  if (!b.is_object()) return m;
  auto version = b.find("jsonrpc");
  const bool has_id = b.contains("id");
  // The id is recorded before the version check, so a message with a wrong "jsonrpc" still gets
  // its error under its own id: {"jsonrpc":"1.0","id":3} is invalid with id 3, while
  // {"jsonrpc":"2.0","id":true,"method":"x"} is invalid with a null id.
  if (has_id && is_valid_request_id(b["id"])) m.id = b["id"];
  if (version == b.end() || !version->is_string() || *version != kJsonRpc) return m;
  auto method = b.find("method");
  if (method != b.end()) {
    if (!method->is_string()) return m;
    // Params that are neither an object nor an array make the whole message invalid, even with a
    // text method.
    if (auto p = b.find("params"); p != b.end() && !p->is_object() && !p->is_array()) return m;
    m.method = method->get<std::string>();
    if (!has_id) {
      m.kind = M::Kind::Notification;
    } else if (!m.id.is_null()) {
      m.kind = M::Kind::Request;
    }
    return m;
  }
  // A response needs an id and exactly one of "result" and "error"; both or neither leaves it
  // invalid.
  if (has_id && (b.contains("result") != b.contains("error"))) m.kind = M::Kind::Response;
  return m;
}

}  // namespace

Task<std::expected<void, std::string>> Session::handshake() {
  for (;;) {
    std::optional<std::string> item = co_await next_line();
    // Closing before the handshake also marks the input ended, so later calls to request() fail at
    // once instead of waiting.
    if (!item) {
      std::lock_guard lock(m_mutex);
      m_input_ended = true;
      co_return std::unexpected(std::string("connection closed: initialize request"));
    }
    const std::string& line = *item;
    // Blank lines before initialize are ignored, not treated as a failed handshake.
    if (is_blank(line)) continue;
    auto body = parse_line(line);
    if (!body) {
      // A line that is not JSON is answered with a null id, since its id cannot be read, and then
      // ends the handshake.
      answer(Json(), std::unexpected(RpcError{kParseError, body.error(), std::nullopt}));
      // The line may hold anything, secrets included: only its size is told.
      co_return std::unexpected("parse error: a line of " + std::to_string(line.size()) +
                                " bytes is not a JSON-RPC message");
    }
    std::string failure;
    const Step step = co_await handshake_step(classify_body<Message>(std::move(*body)), failure);
    switch (step) {
      // Waiting means the line was answered (ping, discovery, a refused request) and the loop
      // reads the next one.
      case Step::Waiting:
        break;
      case Step::StartedStateless: {
        // The request that started the session is served first, like any other.
        std::lock_guard lock(m_mutex);
        // serve() parses this line again and serves it as its first request, so it is answered by
        // the normal dispatch path, not here.
        m_first_line = line;
        co_return std::expected<void, std::string>();
      }
      case Step::Started:
        co_return std::expected<void, std::string>();
      case Step::Failed:
        co_return std::unexpected(failure);
    }
  }
}

Task<Session::Step> Session::handshake_step(Message message, std::string& failure) {
  switch (message.kind) {
    case Message::Kind::Invalid:
      // Invalid messages get an error answer before the handshake fails; notifications and
      // responses fail it without any answer.
      answer(message.id, std::unexpected(invalid_request("not a JSON-RPC 2.0 message")));
      failure = "invalid message: expected initialize request";
      co_return Step::Failed;
    case Message::Kind::Notification:
      failure = "expected initialize request, got notification " + message.method;
      co_return Step::Failed;
    case Message::Kind::Response:
      failure = "expected initialize request, got a response";
      co_return Step::Failed;
    case Message::Kind::Request:
      break;
  }
  const Json params = params_of(message.body);
  if (message.method == "initialize") {
    // With first set, this initialize sets the negotiated version and the stored hello
    // unconditionally.
    switch (answer_initialize(message.id, params, true)) {
      case Initialize::Answered:
        co_return Step::Started;
      case Initialize::Refused:
        // A refused initialize (no text protocolVersion) was already answered with an error, so
        // the client may try again.
        co_return Step::Waiting;
      case Initialize::WriteFailed:
        break;
    }
    failure = "cannot write the initialize answer";
    co_return Step::Failed;
  }
  if (message.method == "ping") {
    // A ping before initialize is answered with an empty object and does not start the session.
    if (!answer(message.id, Json::object())) {
      failure = "cannot write an answer";
      co_return Step::Failed;
    }
    co_return Step::Waiting;
  }
  const Json meta = meta_of(params);
  const MetaVersion named = meta_protocol_version(meta);
  // Discovery is served through the handler during the handshake with a default stop token, so no
  // cancellation notice can reach it.
  if (message.method == "server/discover") {
    std::string version;
    if (auto refused = check_request(message, version)) {
      answer(message.id, std::unexpected(*refused));
      co_return Step::Waiting;
    }
    RequestContext context{message.id, meta, version, shared_from_this(), std::stop_token()};
    auto outcome = co_await m_handler->handle_request(message.method, params, std::move(context));
    if (!answer(message.id, std::move(outcome))) {
      failure = "cannot write an answer";
      co_return Step::Failed;
    }
    co_return Step::Waiting;
  }
  // Any other request that names a known version in "_meta" starts the session without initialize;
  // the request itself is left unanswered here and replayed by serve().
  if (named.text && is_known_version(*named.text)) {
    std::lock_guard lock(m_mutex);
    m_negotiated = *named.text;
    co_return Step::StartedStateless;
  }
  // A version key present but not a text is malformed meta; otherwise the version is missing or
  // unknown, and the error carries the named text or null.
  if (named.present && !named.text) {
    answer(message.id, std::unexpected(malformed_meta_error({kMetaProtocolVersion})));
  } else {
    answer(message.id,
           std::unexpected(unsupported_version_error(named.text ? Json(*named.text) : Json())));
  }
  co_return Step::Waiting;
}

Session::Initialize Session::answer_initialize(const Json& id, const Json& params, bool first) {
  const Json* requested = nullptr;
  if (params.is_object()) {
    if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string()) {
      requested = &*it;
    }
  }
  if (requested == nullptr) {
    const bool written = answer(
        id, std::unexpected(invalid_params("initialize: \"protocolVersion\" must be a text")));
    // Refused is reported only when the error answer was written; a failed write ends the
    // handshake.
    return written ? Initialize::Refused : Initialize::WriteFailed;
  }
  ClientHello hello;
  hello.requested_version = requested->get<std::string>();
  // The negotiated version may differ from the requested one; the answer carries the negotiated
  // one.
  hello.negotiated_version = negotiate_protocol_version(hello.requested_version);
  if (auto it = params.find("capabilities"); it != params.end() && it->is_object()) {
    hello.capabilities = *it;
  }
  if (auto it = params.find("clientInfo"); it != params.end() && it->is_object()) {
    hello.client_info = *it;
  }
  // The handler's description is taken whole and only its "protocolVersion" is replaced.
  Json result = m_handler->server_description();
  result["protocolVersion"] = hello.negotiated_version;
  {
    std::lock_guard lock(m_mutex);
    // A later initialize (first false) fills in the hello only when none exists, as in a session
    // started statelessly, and never changes the negotiated version.
    if (first || !m_hello) {
      if (first) m_negotiated = hello.negotiated_version;
      m_hello = hello;
    }
  }
  return answer(id, std::move(result)) ? Initialize::Answered : Initialize::WriteFailed;
}

std::optional<RpcError> Session::check_request(const Message& message, std::string& version) const {
  const Json meta = meta_of(params_of(message.body));
  const MetaVersion named = meta_protocol_version(meta);
  // Checks run in order: a malformed version key, then an unknown named version, then the
  // stateless fields.
  if (named.present && !named.text) return malformed_meta_error({kMetaProtocolVersion});
  if (named.text && !is_known_version(*named.text)) {
    return unsupported_version_error(Json(*named.text));
  }
  {
    std::lock_guard lock(m_mutex);
    // A version named in "_meta" wins over the negotiated one; before any initialize m_negotiated
    // is empty.
    version = named.text ? *named.text : m_negotiated;
  }
  // The stateless version and every discovery request must carry the stateless "_meta" fields; the
  // error lists the failing ones.
  if (version == kStatelessVersion || message.method == "server/discover") {
    auto failing = missing_stateless_meta(meta);
    if (!failing.empty()) return malformed_meta_error(failing);
  }
  return std::nullopt;
}

Task<void> Session::serve() {
  std::optional<std::string> first;
  {
    std::lock_guard lock(m_mutex);
    // exchange clears the stored line, so it is served only once.
    first = std::exchange(m_first_line, std::nullopt);
  }
  if (first) {
    // The line already parsed once during the handshake.
    if (auto body = parse_line(*first)) process(classify_body<Message>(std::move(*body)));
  }
  for (;;) {
    {
      // Every line queued so far is handled: the next ones are handled as they arrive, on
      // the transport's thread, without a hop through the channel.
      std::lock_guard lock(m_feed_mutex);
      if (m_queued == 0) m_inline = true;
    }
    std::optional<std::string> item = co_await next_line();
    // Only the end marker from end_input breaks the loop; once inline, real lines no longer reach
    // the channel.
    if (!item) break;
    handle_line(*item);
  }
  // The client can no longer answer: the server's own requests fail now.
  std::map<std::int64_t, OneShot<Json>::Sender> outgoing;
  {
    std::lock_guard lock(m_mutex);
    m_input_ended = true;
    // The senders are swapped out under the lock and destroyed with the local map after it is
    // released; m_input_ended keeps new requests from registering afterwards.
    outgoing.swap(m_outgoing);
  }
}

void Session::handle_line(const std::string& line) {
  // Blank lines are skipped silently; unparsable ones are answered with a null id and the session
  // goes on.
  if (is_blank(line)) return;
  auto body = parse_line(line);
  if (!body) {
    answer(Json(), std::unexpected(RpcError{kParseError, body.error(), std::nullopt}));
    return;
  }
  process(classify_body<Message>(std::move(*body)));
}

void Session::process(Message message) {
  switch (message.kind) {
    case Message::Kind::Request:
      dispatch_request(std::move(message));
      return;
    case Message::Kind::Notification:
      handle_notification(message);
      return;
    case Message::Kind::Response:
      route_response(message);
      return;
    case Message::Kind::Invalid:
      // Invalid messages are answered even when their id was unreadable, then with a null id.
      answer(message.id, std::unexpected(invalid_request("not a JSON-RPC 2.0 message")));
      return;
  }
}

void Session::dispatch_request(Message message) {
  std::string version;
  // check_request also resolves the protocol version the request context carries.
  if (auto refused = check_request(message, version)) {
    answer(message.id, std::unexpected(*refused));
    return;
  }
  Json params = params_of(message.body);
  if (message.method == "initialize") {
    // A repeated initialize is answered on this thread and never enters m_in_flight.
    answer_initialize(message.id, params, false);
    return;
  }
  // Ids are compared by their compact JSON, so the text "1" (key "\"1\"") and the integer 1 (key
  // "1") are different requests.
  const std::string key = dump_compact(message.id);
  RequestContext context{message.id, meta_of(params), std::move(version), shared_from_this(),
                         std::stop_token()};
  {
    std::lock_guard lock(m_mutex);
    // Checked before answer_now, so even a request answered from memory is refused while another
    // with the same id is running.
    if (m_in_flight.contains(key)) {
      answer(message.id, std::unexpected(invalid_request("request id already in use")));
      return;
    }
  }
  // A request answered from memory is answered here, before the lines that follow it.
  std::optional<ImmediateAnswer> now;
  try {
    // Exceptions from answer_now become an internal-error answer instead of escaping into the
    // transport's thread.
    now = m_handler->answer_now(message.method, params, context);
  } catch (const std::exception& ex) {
    now = ImmediateAnswer{std::unexpected(RpcError{kInternalError, ex.what(), std::nullopt}),
                          nullptr};
  }
  if (now) {
    if (now->result_text) {
      // A pre-serialised result is spliced into the frame as it stands, without reparsing.
      answer_text(message.id, *now->result_text);
    } else {
      answer(message.id, std::move(now->outcome));
    }
    return;
  }
  auto stop = std::make_shared<std::stop_source>();
  {
    std::lock_guard lock(m_mutex);
    // Checked again at insertion, since another request with the same id may have registered
    // between the two checks.
    if (!m_in_flight.emplace(key, stop).second) {
      answer(message.id, std::unexpected(invalid_request("request id already in use")));
      return;
    }
  }
  // The token is attached only after registration, so a cancellation notice for this id finds its
  // stop source.
  context.cancel = stop->get_token();
  // The task keeps the session alive through the shared pointer it receives and writes its own
  // answer.
  asio::co_spawn(m_executor,
                 run_request(shared_from_this(), key, std::move(message.method), std::move(params),
                             std::move(context)),
                 asio::detached);
}

Task<void> Session::run_request(std::shared_ptr<Session> self, std::string key, std::string method,
                                Json params, RequestContext context) {
  // The entry goes on every path, so a late cancellation notice finds nothing.
  struct Erase {
    Session& session;
    const std::string& key;
    ~Erase() {
      std::lock_guard lock(session.m_mutex);
      session.m_in_flight.erase(key);
    }
  } erase{*self, key};
  // The id is copied before the context is moved into the handler.
  Json id = context.id;
  std::expected<Json, RpcError> outcome;
  try {
    outcome = co_await self->m_handler->handle_request(std::move(method), std::move(params),
                                                       std::move(context));
  } catch (const std::exception& ex) {
    // Handler exceptions derived from std::exception become internal-error answers carrying their
    // message.
    outcome = std::unexpected(RpcError{kInternalError, ex.what(), std::nullopt});
  }
  // The answer is written before the Erase destructor runs, so a cancellation arriving in between
  // only stops a finished request.
  self->answer(id, std::move(outcome));
}

void Session::handle_notification(const Message& message) {
  // Every other notification is ignored.
  if (message.method != "notifications/cancelled") return;
  const Json params = params_of(message.body);
  if (!params.is_object()) return;
  auto it = params.find("requestId");
  if (it == params.end() || !is_valid_request_id(*it)) return;
  std::shared_ptr<std::stop_source> stop;
  {
    std::lock_guard lock(m_mutex);
    // requestId is keyed as dispatch_request keys ids, by compact JSON; unknown or finished ids
    // are ignored.
    auto found = m_in_flight.find(dump_compact(*it));
    if (found == m_in_flight.end()) return;
    stop = found->second;
  }
  // The stop is requested outside m_mutex, so stop callbacks registered on the token do not run
  // under it.
  stop->request_stop();
}

void Session::route_response(const Message& message) {
  // Only integer ids can match, since the server numbers its own requests from a counter; other
  // responses are dropped.
  auto id = json_i64(message.body["id"]);
  if (!id) return;
  std::optional<OneShot<Json>::Sender> sender;
  {
    std::lock_guard lock(m_mutex);
    auto found = m_outgoing.find(*id);
    if (found == m_outgoing.end()) return;
    // Moving the sender out and erasing it under the lock means a duplicate response finds
    // nothing; sending happens after unlocking.
    sender.emplace(std::move(found->second));
    m_outgoing.erase(found);
  }
  // The whole body is sent, so request() can tell "result" from "error".
  sender->send(message.body);
}

bool Session::notify(std::string_view method, Json params) {
  Json message = envelope();
  message["method"] = method;
  message["params"] = std::move(params);
  return write(message);
}

Task<std::expected<Json, RpcError>> Session::request(std::string method, Json params,
                                                     std::chrono::steady_clock::duration limit,
                                                     std::stop_token stop) {
  // The sender is registered before the request is written, so an immediate answer already finds
  // it.
  auto [sender, receiver] = OneShot<Json>::make(m_executor);
  std::int64_t id = 0;
  {
    std::lock_guard lock(m_mutex);
    if (m_input_ended) {
      co_return std::unexpected(RpcError{kConnectionClosed, "Connection closed", std::nullopt});
    }
    // Outgoing ids start at 1 and grow for the life of the session.
    id = ++m_next_outgoing;
    m_outgoing.emplace(id, std::move(sender));
  }
  struct Erase {
    Session& session;
    std::int64_t id;
    ~Erase() {
      std::lock_guard lock(session.m_mutex);
      // Removes the entry on every return, timeout and cancellation included, so a late answer is
      // dropped by route_response.
      session.m_outgoing.erase(id);
    }
  } erase{*this, id};

  Json message = envelope();
  message["id"] = id;
  message["method"] = method;
  message["params"] = std::move(params);
  if (!write(message)) {
    co_return std::unexpected(RpcError{kConnectionClosed, "Connection closed", std::nullopt});
  }

  using namespace asio::experimental::awaitable_operators;
  // A three-way race: index 0 is the client's reply, 1 the time limit, 2 the stop token; the
  // awaitable operator cancels the losers.
  auto first = co_await (receiver.receive() || wait_for(limit) || wait_stopped(stop));
  if (first.index() == 0) {
    std::optional<Json> reply = std::get<0>(std::move(first));
    // An empty reply means the sender went away without sending, as when serve() drops the
    // outgoing senders at the end of input.
    if (!reply) {
      co_return std::unexpected(RpcError{kConnectionClosed, "Connection closed", std::nullopt});
    }
    if (auto error = reply->find("error"); error != reply->end()) {
      co_return std::unexpected(RpcError::from_json(*error));
    }
    co_return std::move((*reply)["result"]);
  }
  const bool timed_out = first.index() == 1;
  // On timeout or stop the client is told which, so it can drop the request.
  notify("notifications/cancelled",
         Json{{"requestId", id}, {"reason", timed_out ? "timed out" : "cancelled"}});
  if (timed_out) {
    co_return std::unexpected(RpcError{kRequestTimedOut, "Request timed out", std::nullopt});
  }
  // Cancellation reuses the connection-closed code with its own message.
  co_return std::unexpected(RpcError{kConnectionClosed, "Request cancelled", std::nullopt});
}

std::optional<ClientHello> Session::client_hello() const {
  std::lock_guard lock(m_mutex);
  // Returns a copy taken under the lock; empty until an initialize was answered.
  return m_hello;
}

std::size_t Session::requests_in_flight() const {
  std::lock_guard lock(m_mutex);
  // Counts running request tasks; requests answered from memory never appear here.
  return m_in_flight.size();
}

}  // namespace ornel::mcp
