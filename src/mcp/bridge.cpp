/*
 * Connects MCP tool calls to the editor page in a webview. Each call is kept by id as a
 * PendingCall holding a reply sender, input file paths, outputs and a progress sink. The page's
 * handlers look up the call by id to read inputs, store outputs, report progress and deliver the
 * reply. A watched state tracks whether the editor is loading, ready or redirected. AsyncLock
 * serialises coroutines, handing itself directly from one waiter to the next.
 */
#include "mcp/bridge.h"

#include <limits>

#include "core/file_io.h"
#include "core/sys_error.h"
#include "core/url.h"
#include "host/local_url.h"

namespace ornel::mcp {

std::optional<EditorReply> complete_pending_call(ReplySender sender, EditorReply reply) {
  return sender.send(std::move(reply));
}

// ---- AsyncLock ----

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    m_lock = std::exchange(other.m_lock, nullptr);
  }
  return *this;
}

void AsyncLock::Guard::release() {
  if (AsyncLock* lock = std::exchange(m_lock, nullptr)) lock->unlock();
}

// Free lock: taken at once. Otherwise the coroutine queues a one-slot channel and waits for unlock
// to post to it. It holds the lock from that moment, since m_held never went false.
Task<AsyncLock::Guard> AsyncLock::lock() {
  std::shared_ptr<Waker> waker;
  {
    std::lock_guard lock(m_mutex);
    if (!m_held) {
      m_held = true;
      co_return Guard(this);
    }
    waker = std::make_shared<Waker>(co_await asio::this_coro::executor, 1);
    m_waiters.push_back(waker);
  }
  // unlock() hands the lock over to the first waiter without releasing it.
  asio::error_code ec;
  co_await waker->async_receive(asio::redirect_error(asio::use_awaitable, ec));
  co_return Guard(this);
}

bool AsyncLock::held() const {
  std::lock_guard lock(m_mutex);
  return m_held;
}

// Waiters are served in queue order. m_held becomes false only when nobody waits.
void AsyncLock::unlock() {
  std::shared_ptr<Waker> next;
  {
    std::lock_guard lock(m_mutex);
    if (m_waiters.empty()) {
      m_held = false;
      return;
    }
    next = std::move(m_waiters.front());
    m_waiters.pop_front();
  }
  // A runtime that has stopped is tearing its pending operations down, this guard's holder
  // among them: the waiter's channel and its service may be gone already, and nobody would
  // run the waiter anyway.
  const auto executor = next->get_executor();
  // When the context has stopped, the lock stays marked held and the taken waiter is never woken.
  if (const auto* io = executor.target<asio::io_context::executor_type>();
      io != nullptr && io->context().stopped()) {
    return;
  }
  next->try_send(asio::error_code{}, 0);
}

// ---- EditorPlaces ----

namespace {

// The URL's origin must equal one of the configured origins exactly, as a string.
std::optional<Url> editor_origin_url(std::string_view url,
                                     const std::vector<std::string>& origins) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  const std::string origin = parsed->origin();
  for (const std::string& o : origins) {
    if (o == origin) return parsed;
  }
  return std::nullopt;
}

}  // namespace

// Needs both an allowed origin and a path under the editor prefix. A URL that does not parse is no
// editor page.
bool EditorPlaces::is_editor_page(std::string_view url) const {
  auto parsed = editor_origin_url(url, origins);
  return parsed && parsed->path.starts_with(kEditorPathPrefix);
}

bool EditorPlaces::may_use_bridge(std::string_view url) const {
  return host::is_local_page_url(url) || editor_origin_url(url, origins).has_value();
}

// ---- Bridge ----

Bridge::Bridge(EditorPlaces places)
    : m_places(std::move(places)), m_state(std::make_shared<BridgeStateWatch>(BridgeLoading{})) {}

// Pending calls are dropped under the lock before the state watch is closed.
Bridge::~Bridge() {
  {
    std::lock_guard lock(m_calls_mutex);
    m_calls.clear();
  }
  m_state->close();
}

void Bridge::add_call(std::uint64_t id, PendingCall call) {
  std::lock_guard lock(m_calls_mutex);
  // A second call with the same id replaces the first.
  m_calls.insert_or_assign(id, std::move(call));
}

std::optional<PendingCall> Bridge::remove_call(std::uint64_t id) {
  std::lock_guard lock(m_calls_mutex);
  auto node = m_calls.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::size_t Bridge::pending_calls() const {
  std::lock_guard lock(m_calls_mutex);
  return m_calls.size();
}

// ---- the page's side ----

void on_mcp_editor_page_load(Bridge& bridge, std::string_view url) {
  // Any page outside the editor path counts as a redirect, recorded with its URL.
  if (!bridge.places().is_editor_page(url)) {
    bridge.state()->set(BridgeRedirected{std::string(url)});
    return;
  }
  bridge.set_editor_page_seen();
  // A reloaded editor keeps its last announcement until it announces itself again.
  if (std::holds_alternative<BridgeRedirected>(bridge.state()->get())) {
    bridge.state()->set(BridgeLoading{});
  }
}

// Calls stay in the map. Their reply sender is consumed, so a later bridge_reply for them finds
// nothing to send.
void fail_calls_of_replaced_page(Bridge& bridge) {
  bridge.for_each_call([](std::uint64_t, PendingCall& pending) {
    if (!pending.reply) return;
    ReplySender sender = std::move(*pending.reply);
    pending.reply.reset();
    (void)complete_pending_call(std::move(sender),
                                std::unexpected(editor_error(kUnavailable, kEditorReloadedText)));
  });
}

bool may_use_bridge(const Bridge& bridge, std::string_view label, std::string_view url) {
  return label == kMcpEditorLabel && bridge.places().may_use_bridge(url);
}

void bridge_ready(Bridge& bridge, const Json& info) {
  EditorReady ready;
  if (auto read = read_editor_ready(info)) ready = std::move(*read);
  // Unreadable info gives a default EditorReady. Protocol 0 is taken to mean 1.
  if (ready.protocol == 0) ready.protocol = 1;
  bridge.state()->set(BridgeReady{std::move(ready)});
}

std::expected<host::Bytes, std::string> read_input_file(const fs::path& path) {
  // The size limit is the largest 64-bit value, so no file is refused for its size.
  auto bytes = read_file_bytes(path, std::numeric_limits<std::uint64_t>::max());
  if (!bytes) return std::unexpected(system_error_text(bytes.error()));
  return std::move(*bytes);
}

// An unknown call and an unknown token in a known call fail with different errors. The path is
// copied out, so the file is read after with_call returns.
std::expected<host::Bytes, std::string> bridge_read_input(Bridge& bridge, std::uint64_t call,
                                                          std::string_view token) {
  std::optional<fs::path> path;
  bool known_call = bridge.with_call(call, [&](PendingCall& pending) {
    const auto it = pending.inputs.find(std::string(token));
    if (it != pending.inputs.end()) path = it->second;
  });
  if (!known_call) return std::unexpected(std::string(kNoSuchCall));
  if (!path) return std::unexpected(std::string(kUnknownInputPrefix) + std::string(token));
  return read_input_file(*path);
}

// Allows one leading '+', then decimal digits only. The check keeps n * 10 + digit within 64 bits.
// Example: at "18446744073709551615", the last step has n = 1844674407370955161 and digit 5, and
// (max - 5) / 10 = 1844674407370955161, so the value is accepted. A final 6 gives a limit of
// 1844674407370955160 and is refused.
std::optional<std::uint64_t> parse_call_header(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (kMax - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

// Accepts printable ASCII and tab. An empty name passes.
bool valid_output_name(std::string_view name) {
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7e)) return false;
  }
  return true;
}

std::expected<void, std::string> bridge_write_output(Bridge& bridge, host::Invocation& call) {
  std::optional<std::uint64_t> id;
  if (auto header = call.header(kCallHeader)) id = parse_call_header(*header);
  if (!id) return std::unexpected(std::string(kCallHeaderMissing));
  auto name = call.header(kOutputHeader);
  if (!name || !valid_output_name(*name)) return std::unexpected(std::string(kOutputHeaderMissing));
  auto* bytes = std::get_if<host::Bytes>(&call.body);
  if (bytes == nullptr) return std::unexpected(std::string(kBodyNotBytes));
  // The name is only a key of the call's outputs: tool execution decides where files go.
  host::Bytes body = std::move(*bytes);
  const bool known = bridge.with_call(*id, [&](PendingCall& pending) {
    pending.outputs.insert_or_assign(std::string(*name), std::move(body));
  });
  if (!known) return std::unexpected(std::string(kNoSuchCall));
  return {};
}

// Ignored when the call is unknown or has no progress sink, and the send result is dropped.
void bridge_progress(Bridge& bridge, std::uint64_t call, ProgressReport report) {
  bridge.with_call(call, [&](PendingCall& pending) {
    if (pending.progress) (void)send_progress(*pending.progress, std::move(report));
  });
}

// Success without a result becomes JSON null. Failure without an error becomes the unknown editor
// error. The sender is reset, so only the first reply for a call is delivered.
void bridge_reply(Bridge& bridge, std::uint64_t call, bool ok, std::optional<Json> result,
                  std::optional<EditorError> error) {
  bridge.with_call(call, [&](PendingCall& pending) {
    if (!pending.reply) return;
    ReplySender sender = std::move(*pending.reply);
    pending.reply.reset();
    EditorReply outcome =
        ok ? EditorReply(result ? std::move(*result) : Json(nullptr))
           : EditorReply(std::unexpected(error ? std::move(*error) : unknown_editor_error()));
    (void)complete_pending_call(std::move(sender), std::move(outcome));
  });
}

}  // namespace ornel::mcp
