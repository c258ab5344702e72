/*
 * Sets up one request's progress channel and forwards its reports. progress_sender_for reads the
 * token from the request's `_meta`, makes the channel and a shared stop flag, and spawns
 * progress_forwarder detached on the executor. The caller keeps the sender, which queues reports,
 * and the ProgressForwarder handle. The handle and the task share the flag and the channel:
 * stopping sets the flag and closes the channel, so the task ends at its next receive.
 */
#include "mcp/progress.h"

#include <cmath>
#include <utility>

namespace ornel::mcp {

std::optional<ProgressReport> send_progress(ProgressSender& sender, ProgressReport report) {
  return sender.send(std::move(report));
}

ProgressForwarder::ProgressForwarder(ProgressSender channel,
                                     std::shared_ptr<std::atomic<bool>> stopped)
    : m_channel(std::move(channel)), m_stopped(std::move(stopped)) {}

// A moved-from handle holds neither channel nor flag, so its own destructor's stop() does nothing
// and cannot end the forwarder now owned here.
ProgressForwarder::ProgressForwarder(ProgressForwarder&& other) noexcept
    : m_channel(std::exchange(other.m_channel, std::nullopt)),
      m_stopped(std::exchange(other.m_stopped, nullptr)) {}

ProgressForwarder& ProgressForwarder::operator=(ProgressForwarder&& other) noexcept {
  if (this != &other) {
    // The forwarder this handle held until now is stopped first; otherwise it would run on with no
    // handle left to stop it.
    stop();
    m_channel = std::exchange(other.m_channel, std::nullopt);
    m_stopped = std::exchange(other.m_stopped, nullptr);
  }
  return *this;
}

ProgressForwarder::~ProgressForwarder() { stop(); }

void ProgressForwarder::stop() {
  // The flag is set before the close, so a report the task has already received is dropped by its
  // flag check instead of being sent.
  if (m_stopped) m_stopped->store(true);
  if (m_channel) m_channel->close();
  m_channel.reset();
  m_stopped.reset();
}

std::optional<Json> progress_params(const ProgressToken& token, const ProgressReport& report) {
  // A report with done = NaN yields no params and is skipped; a total of infinity only drops
  // "total".
  if (!std::isfinite(report.done)) return std::nullopt;
  Json params = {{"progressToken", progress_token_json(token)}, {"progress", report.done}};
  if (report.total && std::isfinite(*report.total)) params["total"] = *report.total;
  if (report.message) params["message"] = *report.message;
  return params;
}

Task<void> progress_forwarder(ProgressSender receiver, ProgressToken token,
                              std::shared_ptr<Peer> peer,
                              std::shared_ptr<std::atomic<bool>> stopped) {
  for (;;) {
    std::optional<ProgressReport> report = co_await receiver.receive();
    // A closed channel yields an empty optional and ends the task; the flag check keeps reports
    // still queued after stop() from being sent.
    if (!report || stopped->load()) co_return;
    if (auto params = progress_params(token, *report)) {
      (void)peer->notify("notifications/progress", std::move(*params));
    }
  }
}

std::optional<ProgressChannel> progress_sender_for(const RequestContext& context,
                                                   asio::any_io_executor executor) {
  // Any missing piece (a non-object `_meta`, no peer, no token key, a token neither text nor
  // integer) gives no channel and starts no task.
  if (!context.meta.is_object() || !context.peer) return std::nullopt;
  auto it = context.meta.find("progressToken");
  if (it == context.meta.end()) return std::nullopt;
  auto token = read_progress_token(*it);
  if (!token) return std::nullopt;
  ProgressSender channel(executor);
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  asio::co_spawn(executor, progress_forwarder(channel, std::move(*token), context.peer, stopped),
                 asio::detached);
  // The channel is copied into the sender and into the handle; the header states copies share the
  // channel.
  return ProgressChannel{channel, ProgressForwarder(channel, stopped)};
}

}  // namespace ornel::mcp
