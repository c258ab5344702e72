// Progress of a running editor operation: reports queued without waiting by the page side,
// forwarded one at a time as MCP progress notifications when the request asked for them.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/protocol.h"
#include "mcp/session.h"

namespace ornel::mcp {

struct ProgressReport {
  double done = 0;
  std::optional<double> total;
  std::optional<std::string> message;
};

// The sending side of one request's progress channel; copies share the channel.
using ProgressSender = Unbounded<ProgressReport>;

// Queues a report without waiting; the report back when the forwarder is gone.
std::optional<ProgressReport> send_progress(ProgressSender& sender, ProgressReport report);

// Handle of a running forwarder: stops it when stopped or destroyed; reports still queued
// then are not sent.
class ProgressForwarder {
 public:
  ProgressForwarder() = default;
  ProgressForwarder(ProgressSender channel, std::shared_ptr<std::atomic<bool>> stopped);
  ProgressForwarder(ProgressForwarder&& other) noexcept;
  ProgressForwarder& operator=(ProgressForwarder&& other) noexcept;
  ProgressForwarder(const ProgressForwarder&) = delete;
  ProgressForwarder& operator=(const ProgressForwarder&) = delete;
  ~ProgressForwarder();

  void stop();

 private:
  std::optional<ProgressSender> m_channel;
  std::shared_ptr<std::atomic<bool>> m_stopped;
};

struct ProgressChannel {
  ProgressSender sender;
  ProgressForwarder forwarder;
};

// None when the request's `_meta` has no usable "progressToken"; otherwise a new channel
// whose forwarder task runs on `executor`.
std::optional<ProgressChannel> progress_sender_for(const RequestContext& context,
                                                   asio::any_io_executor executor);

// The params of "notifications/progress" for one report; none when its value is not a
// finite number (the protocol requires a number). A total that is not finite is left out.
std::optional<Json> progress_params(const ProgressToken& token, const ProgressReport& report);

// The forwarder task: sends each report in order until the channel closes or it is stopped.
Task<void> progress_forwarder(ProgressSender receiver, ProgressToken token,
                              std::shared_ptr<Peer> peer,
                              std::shared_ptr<std::atomic<bool>> stopped);

}  // namespace ornel::mcp
