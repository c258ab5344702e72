/*
 * Runs coroutines on one io_context. The constructor starts the threads that serve it, spawn hands
 * tasks to it with a handler that logs any exception a task lets escape, and stop tears it all
 * down once.
 */
#include "host/runtime.h"

#include "core/log.h"

namespace ornel {
namespace {

// A null pointer means the task ended normally. Rethrowing is only a way to tell a std::exception,
// whose text is logged, from any other thrown value.
void report(std::exception_ptr ex) {
  if (!ex) return;
  try {
    std::rethrow_exception(ex);
  } catch (const std::exception& e) {
    log_fmt("compito terminato con un errore: {}", e.what());
  } catch (...) {
    log_line("compito terminato con un errore sconosciuto");
  }
}

}  // namespace

// The work guard keeps each thread's run() from returning while no task is queued.
Runtime::Runtime(std::size_t threads, std::size_t blocking_threads)
    : m_guard(asio::make_work_guard(m_io)), m_blocking(blocking_threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    m_threads.emplace_back([this] { m_io.run(); });
  }
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(Task<void> task) { asio::co_spawn(m_io, std::move(task), report); }

void Runtime::spawn(Task<void> task, asio::cancellation_slot slot) {
  asio::co_spawn(m_io, std::move(task), asio::bind_cancellation_slot(slot, report));
}

// The guard is dropped before the context is stopped, and the runtime threads are joined before
// the blocking pool. The flag makes a second call, including the one from the destructor, return
// at once.
void Runtime::stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_guard.reset();
  m_io.stop();
  for (std::thread& t : m_threads) {
    if (t.joinable()) t.join();
  }
  m_blocking.join();
}

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

Runtime& shared_runtime() {
  static Runtime runtime(2, 4);
  return runtime;
}

}  // namespace ornel
