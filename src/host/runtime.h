// The asynchronous runtime: one io_context served by a small thread pool, a blocking pool
// for work that must not hold a runtime thread, timers, channels and cancellation.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace ornel {

template <class T = void>
using Task = asio::awaitable<T>;

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 2, std::size_t blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& context() { return m_io; }
  asio::any_io_executor executor() { return m_io.get_executor(); }

  // Runs the task to its end on the runtime; an escaping exception is logged.
  void spawn(Task<void> task);

  // Runs the task, cancelled when `signal` is emitted (each request its own signal).
  void spawn(Task<void> task, asio::cancellation_slot slot);

  // Runs `f` on the blocking pool and resumes on the runtime with its result.
  template <class F>
  Task<std::invoke_result_t<F>> blocking(F f);

  // Stops accepting work, ends the threads. Safe to call more than once.
  void stop();

 private:
  asio::io_context m_io;
  asio::executor_work_guard<asio::io_context::executor_type> m_guard;
  asio::thread_pool m_blocking;
  std::vector<std::thread> m_threads;
  bool m_stopped = false;
};

// Waits for the duration on the current coroutine's executor.
Task<void> sleep_for(std::chrono::steady_clock::duration d);

// The process's shared runtime, created on first use.
Runtime& shared_runtime();

template <class F>
Task<std::invoke_result_t<F>> Runtime::blocking(F f) {
  using R = std::invoke_result_t<F>;
  auto exec = co_await asio::this_coro::executor;
  // A one-element channel carries the result (or the exception) back to this coroutine.
  using Payload = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto ch = std::make_shared<asio::experimental::concurrent_channel<void(
      asio::error_code, std::exception_ptr, std::optional<Payload>)>>(exec, 1);
  asio::post(m_blocking, [ch, f = std::move(f)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        ch->try_send(asio::error_code{}, nullptr, std::optional<Payload>(std::monostate{}));
      } else {
        ch->try_send(asio::error_code{}, nullptr, std::optional<Payload>(f()));
      }
    } catch (...) {
      ch->try_send(asio::error_code{}, std::current_exception(), std::optional<Payload>());
    }
  });
  auto [ex, value] = co_await ch->async_receive(asio::use_awaitable);
  if (ex) std::rethrow_exception(ex);
  if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

// A channel that carries one value from one sender to one receiver. send() gives the value
// back when the receiver is gone; receive() gives none when the sender went away unsent.
template <class T>
class OneShot {
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, T)>;

  struct Shared {
    explicit Shared(asio::any_io_executor e) : channel(std::move(e), 1) {}
    Channel channel;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Shared> s) : m_shared(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (m_shared) m_shared->channel.close();
    }
    // The value back when it could not be delivered.
    std::optional<T> send(T value) {
      if (!m_shared) return value;
      auto shared = std::move(m_shared);
      if (!shared->channel.is_open()) return value;
      T copy = value;
      if (shared->channel.try_send(asio::error_code{}, std::move(value))) {
        return std::nullopt;
      }
      return copy;
    }

   private:
    std::shared_ptr<Shared> m_shared;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Shared> s) : m_shared(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (m_shared) m_shared->channel.close();
    }
    // The value, or none when the sender was dropped without sending.
    Task<std::optional<T>> receive() {
      asio::error_code ec;
      T value =
          co_await m_shared->channel.async_receive(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return std::nullopt;
      co_return std::optional<T>(std::move(value));
    }

   private:
    std::shared_ptr<Shared> m_shared;
  };

  static std::pair<Sender, Receiver> make(asio::any_io_executor exec) {
    auto shared = std::make_shared<Shared>(std::move(exec));
    return {Sender(shared), Receiver(shared)};
  }
};

// An unbounded multi-producer channel: send() never waits; receive() gives none once the
// channel is closed and drained.
template <class T>
class Unbounded {
  using Channel = asio::experimental::concurrent_channel<void(asio::error_code, T)>;

 public:
  explicit Unbounded(asio::any_io_executor exec)
      : m_channel(
            std::make_shared<Channel>(std::move(exec), std::numeric_limits<std::size_t>::max())) {}

  // The value back when the channel is closed.
  std::optional<T> send(T value) {
    if (!m_channel->is_open()) return value;
    T copy = value;
    if (m_channel->try_send(asio::error_code{}, std::move(value))) return std::nullopt;
    return copy;
  }

  Task<std::optional<T>> receive() {
    asio::error_code ec;
    T value = co_await m_channel->async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::nullopt;
    co_return std::optional<T>(std::move(value));
  }

  void close() { m_channel->close(); }

 private:
  std::shared_ptr<Channel> m_channel;
};

}  // namespace ornel
