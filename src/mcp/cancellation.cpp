/*
 * Coroutine waits that end on a stop request or after a duration, plus a helper that turns a
 * deadline into time left; both waits swallow their error codes so cancelling them never throws.
 */
#include "mcp/cancellation.h"

#include <memory>

#include <asio/experimental/concurrent_channel.hpp>

namespace ornel::mcp {

Task<void> wait_stopped(std::stop_token stop) {
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, int)>;
  auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
  // The channel holds one value, so the callback's send succeeds even when it runs at once because
  // the token is already stopped, and the receive below then completes immediately.
  std::stop_callback wake(stop, [channel] { channel->try_send(asio::error_code{}, 0); });
  asio::error_code ec;
  co_await channel->async_receive(asio::redirect_error(asio::use_awaitable, ec));
}

Task<void> wait_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  asio::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

std::chrono::steady_clock::duration time_left(std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  // A past deadline gives zero rather than a negative duration.
  return deadline > now ? deadline - now : std::chrono::steady_clock::duration::zero();
}

}  // namespace ornel::mcp
