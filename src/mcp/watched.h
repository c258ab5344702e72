// A value that tasks can watch: readers take a snapshot with its version and wait, with an
// optional deadline, for the next change. The owner closes it when no change can come.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/experimental/concurrent_channel.hpp>

#include "host/runtime.h"
#include "mcp/cancellation.h"

namespace ornel::mcp {

enum class WatchWait { Changed, Closed, TimedOut };

template <class T>
class Watched {
  using Waker = asio::experimental::concurrent_channel<void(asio::error_code, int)>;

 public:
  struct Snapshot {
    T value;
    std::uint64_t version = 0;
  };

  explicit Watched(T initial) : m_value(std::move(initial)) {}
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  Snapshot snapshot() const {
    std::lock_guard lock(m_mutex);
    return Snapshot{m_value, m_version};
  }

  T get() const { return snapshot().value; }

  // The version alone, without copying the value.
  std::uint64_t version() const {
    std::lock_guard lock(m_mutex);
    return m_version;
  }

  // Replaces the value and wakes every waiter (a closed value stays as it is).
  void set(T value) {
    std::vector<std::shared_ptr<Waker>> wake;
    {
      std::lock_guard lock(m_mutex);
      if (m_closed) return;
      m_value = std::move(value);
      ++m_version;
      wake.swap(m_waiters);
    }
    for (auto& w : wake) w->try_send(asio::error_code{}, 0);
  }

  // No further change will come: waiters wake with Closed.
  void close() {
    std::vector<std::shared_ptr<Waker>> wake;
    {
      std::lock_guard lock(m_mutex);
      m_closed = true;
      wake.swap(m_waiters);
    }
    for (auto& w : wake) w->try_send(asio::error_code{}, 0);
  }

  // Waits until the version is no longer `seen`, the value is closed, or the deadline.
  // A change wins over closing when both happened.
  Task<WatchWait> wait_change(std::uint64_t seen,
                              std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
    auto waker = std::make_shared<Waker>(co_await asio::this_coro::executor, 1);
    {
      std::lock_guard lock(m_mutex);
      if (m_version != seen) co_return WatchWait::Changed;
      if (m_closed) co_return WatchWait::Closed;
      m_waiters.push_back(waker);
    }
    using namespace asio::experimental::awaitable_operators;
    auto wait_wake = [](std::shared_ptr<Waker> w) -> Task<void> {
      asio::error_code ec;
      co_await w->async_receive(asio::redirect_error(asio::use_awaitable, ec));
    };
    if (deadline) {
      co_await (wait_wake(waker) || wait_for(time_left(*deadline)));
    } else {
      co_await wait_wake(waker);
    }
    std::lock_guard lock(m_mutex);
    std::erase(m_waiters, waker);
    if (m_version != seen) co_return WatchWait::Changed;
    if (m_closed) co_return WatchWait::Closed;
    co_return WatchWait::TimedOut;
  }

 private:
  mutable std::mutex m_mutex;
  T m_value;
  std::uint64_t m_version = 0;
  bool m_closed = false;
  std::vector<std::shared_ptr<Waker>> m_waiters;
};

}  // namespace ornel::mcp
