// The hidden editor bridge of MCP mode: the state of the hidden editor page, the editor
// calls in flight with their inputs and outputs, the lock that lets one hidden-editor
// operation run at a time, and what the page's five bridge commands and its page loads do
// to them. The command layer reads the page's arguments and calls in here.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "host/ipc.h"
#include "host/runtime.h"
#include "mcp/bridge_state.h"
#include "mcp/editor_contract.h"
#include "mcp/mcp_server.h"
#include "mcp/progress.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

// The label of the hidden editor window.
inline constexpr std::string_view kMcpEditorLabel = "mcp-editor";
// Pages whose path begins with this are the editor (on an editor origin).
inline constexpr std::string_view kEditorPathPrefix = "/editor";

// What the page answered for one call: its result, or its failure.
using EditorReply = std::expected<Json, EditorError>;
using ReplySender = OneShot<EditorReply>::Sender;
using ReplyReceiver = OneShot<EditorReply>::Receiver;

// One editor operation in flight, kept by call id.
struct PendingCall {
  std::optional<ReplySender> reply;        // taken when the reply is delivered
  std::map<std::string, fs::path> inputs;  // token to file: the only files the page may read
  OutputFiles outputs;                     // name to bytes, written by the page
  std::optional<ProgressSender> progress;  // when the request asked for progress
};

// Hands the page's reply to the waiting runner; the reply back when it stopped waiting.
std::optional<EditorReply> complete_pending_call(ReplySender sender, EditorReply reply);

// An asynchronous lock with one holder; waiters get it in the order they asked.
class AsyncLock {
  using Waker = asio::experimental::concurrent_channel<void(asio::error_code, int)>;

 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(AsyncLock* lock) : m_lock(lock) {}
    Guard(Guard&& other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release();

   private:
    AsyncLock* m_lock = nullptr;
  };

  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  Task<Guard> lock();
  bool held() const;

 private:
  void unlock();

  mutable std::mutex m_mutex;
  bool m_held = false;
  std::deque<std::shared_ptr<Waker>> m_waiters;
};

// Where the editor lives: the origins ("https://host", "http://127.0.0.1:port") of the
// editor hosts. A page elsewhere is not the editor, whatever its path.
struct EditorPlaces {
  std::vector<std::string> origins;

  // On an editor origin with a path that begins with "/editor".
  bool is_editor_page(std::string_view url) const;
  // On an editor origin (any path), or a page of the program's own scheme.
  bool may_use_bridge(std::string_view url) const;
};

// The state shared between the hidden editor page and the operation runner. When it goes,
// the pending calls are dropped (their runners see the reply channel close) and the watched
// state is closed (every wait on it ends).
class Bridge {
 public:
  explicit Bridge(EditorPlaces places = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  const std::shared_ptr<BridgeStateWatch>& state() const { return m_state; }
  const EditorPlaces& places() const { return m_places; }

  // Ids from 1, never reused in a process.
  std::uint64_t take_call_id() { return m_next_call.fetch_add(1); }

  void add_call(std::uint64_t id, PendingCall call);
  // The record, when it was still there.
  std::optional<PendingCall> remove_call(std::uint64_t id);
  // Runs `f(PendingCall&)` under the table's lock; false when no call has that id. `f` must
  // not wait or read files.
  template <class F>
  bool with_call(std::uint64_t id, F&& f) {
    std::lock_guard lock(m_calls_mutex);
    const auto it = m_calls.find(id);
    if (it == m_calls.end()) return false;
    f(it->second);
    return true;
  }
  std::size_t pending_calls() const;
  // Runs `f(id, PendingCall&)` on every call under the table's lock.
  template <class F>
  void for_each_call(F&& f) {
    std::lock_guard lock(m_calls_mutex);
    for (auto& [id, call] : m_calls) f(id, call);
  }

  // Set once a page of the editor has finished loading in the hidden window.
  bool editor_page_seen() const { return m_editor_page_seen.load(); }
  void set_editor_page_seen() { m_editor_page_seen.store(true); }

  AsyncLock& operation_lock() { return m_operation_lock; }

 private:
  EditorPlaces m_places;
  std::shared_ptr<BridgeStateWatch> m_state;
  std::atomic<std::uint64_t> m_next_call{1};
  mutable std::mutex m_calls_mutex;
  std::map<std::uint64_t, PendingCall> m_calls;
  AsyncLock m_operation_lock;
  std::atomic<bool> m_editor_page_seen{false};
};

// ---- the page's side ----

inline constexpr std::string_view kNoSuchCall = "nessuna operazione MCP in corso con questo id";
inline constexpr std::string_view kUnknownInputPrefix = "input sconosciuto: ";
inline constexpr std::string_view kCallHeader = "x-ornel-call";
inline constexpr std::string_view kOutputHeader = "x-ornel-output";
inline constexpr std::string_view kCallHeaderMissing = "x-ornel-call mancante";
inline constexpr std::string_view kOutputHeaderMissing = "x-ornel-output mancante";
inline constexpr std::string_view kBodyNotBytes = "il file va inviato come Uint8Array";

// A finished page load in the hidden window: a page that is not the editor sets
// Redirected(url); the editor marks the page seen and turns Redirected back to Loading.
void on_mcp_editor_page_load(Bridge& bridge, std::string_view url);

inline constexpr std::string_view kEditorReloadedText =
    "The Ornel editor page reloaded during the operation.";

// A new page load begins in the hidden window: the calls evaluated in the page it replaces
// can no longer be answered, so each one still waiting ends with UNAVAILABLE.
void fail_calls_of_replaced_page(Bridge& bridge);

// Whether a call from this window and page may use the bridge commands: the hidden editor
// window, on a page of an editor origin or of the program's own scheme.
bool may_use_bridge(const Bridge& bridge, std::string_view label, std::string_view url);

// The announcement: an unreadable one counts as protocol 1 with nothing offered; protocol 0
// is stored as 1.
void bridge_ready(Bridge& bridge, const Json& info);

// The file the call's inputs give for the token, read whole (outside the table's lock).
std::expected<host::Bytes, std::string> bridge_read_input(Bridge& bridge, std::uint64_t call,
                                                          std::string_view token);

// A tool input's whole regular file, however large (inputs are files the call authorised),
// errors as the system's text.
std::expected<host::Bytes, std::string> read_input_file(const fs::path& path);

// A decimal unsigned 64-bit number with an optional leading "+", nothing else.
std::optional<std::uint64_t> parse_call_header(std::string_view value);
// Visible ASCII characters and tabs only (empty allowed).
bool valid_output_name(std::string_view name);

// Stores the raw body under the "x-ornel-output" name of the "x-ornel-call" call; the body
// is moved out of the call.
std::expected<void, std::string> bridge_write_output(Bridge& bridge, host::Invocation& call);

// Queues the report when the call exists and has a progress sender; ignored otherwise.
void bridge_progress(Bridge& bridge, std::uint64_t call, ProgressReport report);

// Delivers the page's reply once; later replies and unknown ids are ignored.
void bridge_reply(Bridge& bridge, std::uint64_t call, bool ok, std::optional<Json> result,
                  std::optional<EditorError> error);

}  // namespace ornel::mcp
