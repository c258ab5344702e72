/*
 * Keeps the Host's two locked tables for the live channel: each window's editor announcement in
 * `ready`, and each operation in flight in `pending`, keyed by call id. Every lookup into
 * `pending` matches both the id and the window label, so a page can only reach calls its own
 * window runs. A reply moves the ReplySender out of the call and resets the optional, so each call
 * is answered at most once, whether by its page or by fail_live_calls. The record itself stays in
 * the table until run_live_operation removes it.
 */
#include "mcp/live/live_calls.h"

namespace ornel::mcp {

// A new LiveWindow replaces any earlier one for the label. When read_editor_ready fails, a default
// EditorReady is stored, so live_window_info still finds the window.
void live_ready(Host& host, const std::string& label, const Json& info) {
  EditorReady ready;
  if (auto read = read_editor_ready(info)) ready = std::move(*read);
  host.ready.lock_anyway()->insert_or_assign(label,
                                             std::make_shared<LiveWindow>(LiveWindow{ready}));
}

std::optional<EditorReady> live_window_info(Host& host, const std::string& label) {
  auto guard = host.ready.lock_anyway();
  const auto it = guard->find(label);
  // A null record counts as no announcement.
  if (it == guard->end() || !it->second) return std::nullopt;
  return it->second->info;
}

std::shared_ptr<LivePendingCall> find_live_call(Host& host, std::uint64_t id,
                                                std::string_view label) {
  // The shared_ptr keeps the record alive for the caller even if it is erased after the lock is
  // released.
  auto guard = host.pending.lock_anyway();
  const auto it = guard->find(id);
  if (it == guard->end() || !it->second || it->second->label != label) return nullptr;
  return it->second;
}

namespace {

// Runs `f(LivePendingCall&)` under the table's lock; false for a call that is not the
// window's.
template <class F>
bool with_live_call(Host& host, std::string_view label, std::uint64_t id, F&& f) {
  auto guard = host.pending.lock_anyway();
  const auto it = guard->find(id);
  if (it == guard->end() || !it->second || it->second->label != label) return false;
  f(*it->second);
  return true;
}

}  // namespace

std::expected<host::Bytes, std::string> live_read_input(Host& host, std::string_view label,
                                                        std::uint64_t id, std::string_view token) {
  // The path is copied out under the lock, and the file is read only after with_live_call returns,
  // so a slow read never holds `pending`.
  std::optional<fs::path> path;
  const bool known = with_live_call(host, label, id, [&](LivePendingCall& call) {
    if (auto it = call.inputs.find(std::string(token)); it != call.inputs.end()) path = it->second;
  });
  // An unknown call and an unknown token give different errors; the token is appended to
  // kUnknownInputPrefix.
  if (!known) return std::unexpected(std::string(kNoSuchLiveCall));
  if (!path) return std::unexpected(std::string(kUnknownInputPrefix) + std::string(token));
  return read_input_file(*path);
}

std::expected<void, std::string> live_write_output(Host& host, host::Invocation& call) {
  std::optional<std::uint64_t> id;
  // Checks run in order: call id, then output name, then body type. Each failure returns before
  // the table is locked.
  if (auto header = call.header(kCallHeader)) id = parse_call_header(*header);
  if (!id) return std::unexpected(std::string(kCallHeaderMissing));
  auto name = call.header(kOutputHeader);
  if (!name || !valid_output_name(*name)) return std::unexpected(std::string(kOutputHeaderMissing));
  auto* bytes = std::get_if<host::Bytes>(&call.body);
  if (bytes == nullptr) return std::unexpected(std::string(kBodyNotBytes));
  // The body leaves the invocation here; if the call turns out to be unknown, these bytes are
  // dropped.
  host::Bytes body = std::move(*bytes);
  const bool known = with_live_call(host, call.label, *id, [&](LivePendingCall& pending) {
    // A second write under the same name replaces the first.
    pending.outputs.insert_or_assign(std::string(*name), std::move(body));
  });
  if (!known) return std::unexpected(std::string(kNoSuchLiveCall));
  return {};
}

void route_live_progress(Host& host, std::string_view label, std::uint64_t id,
                         ProgressReport report) {
  with_live_call(host, label, id, [&](LivePendingCall& call) {
    // A call without a progress sender silently drops the report.
    if (call.progress) (void)send_progress(*call.progress, std::move(report));
  });
}

void route_live_reply(Host& host, std::string_view label, std::uint64_t id, bool ok,
                      std::optional<Json> result, std::optional<EditorError> error) {
  with_live_call(host, label, id, [&](LivePendingCall& call) {
    if (!call.reply) return;
    // Moving the sender out and resetting the optional makes any later reply for this id return
    // early at the check above.
    ReplySender sender = std::move(*call.reply);
    call.reply.reset();
    // A success without a result becomes JSON null, and a failure without an error becomes
    // unknown_editor_error().
    EditorReply outcome =
        ok ? EditorReply(result ? std::move(*result) : Json(nullptr))
           : EditorReply(std::unexpected(error ? std::move(*error) : unknown_editor_error()));
    (void)complete_pending_call(std::move(sender), std::move(outcome));
  });
}

void fail_live_calls(Host& host, const std::string& label) {
  // The lock is held across the whole loop, so no reply can slip in between two calls being
  // failed.
  auto guard = host.pending.lock_anyway();
  for (auto& [id, call] : *guard) {
    // Calls already answered are skipped. The records stay, so their runners still collect outputs
    // and erase them.
    if (!call || call->label != label || !call->reply) continue;
    ReplySender sender = std::move(*call->reply);
    call->reply.reset();
    (void)complete_pending_call(std::move(sender),
                                std::unexpected(editor_error(kUnavailable, kWindowReloadedText)));
  }
}

}  // namespace ornel::mcp
