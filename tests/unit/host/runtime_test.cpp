/*
 * Checks the coroutine runtime: values and exceptions from the blocking pool, the OneShot and
 * Unbounded channels, and cancelling a timer through an asio cancellation slot. run_on bridges
 * each task back to the test thread through a promise.
 */
#include "host/runtime.h"

#include <future>

#include <gtest/gtest.h>

namespace ornel {
namespace {

using namespace std::chrono_literals;

// Spawns a wrapper coroutine that awaits the task and stores its value or exception in a promise,
// then blocks on the future. It must be called from outside the runtime's threads, and done stays
// on this frame until get returns.
template <class T>
T run_on(Runtime& rt, Task<T> task) {
  std::promise<T> done;
  auto fut = done.get_future();
  rt.spawn([](Task<T> t, std::promise<T>& p) -> Task<void> {
    try {
      p.set_value(co_await std::move(t));
    } catch (...) {
      p.set_exception(std::current_exception());
    }
  }(std::move(task), done));
  return fut.get();
}

TEST(Runtime, BlockingPoolReturnsValuesAndExceptions) {
  Runtime rt(1, 1);
  EXPECT_EQ(run_on(rt, rt.blocking([] { return 42; })), 42);
  EXPECT_THROW(run_on(rt, rt.blocking([]() -> int { throw std::runtime_error("x"); })), std::runtime_error);
}

TEST(Runtime, OneShotDeliversOrReportsTheDroppedSide) {
  Runtime rt(1, 1);
  auto [tx, rx] = OneShot<int>::make(rt.executor());
  // send answers nullopt on delivery and hands the value back when the receiver is gone.
  EXPECT_EQ(tx.send(5), std::nullopt);
  EXPECT_EQ(run_on(rt, rx.receive()), 5);

  auto [tx2, rx2] = OneShot<int>::make(rt.executor());
  { auto gone = std::move(tx2); }
  // A dropped sender makes receive yield nullopt.
  EXPECT_EQ(run_on(rt, rx2.receive()), std::nullopt);

  auto [tx3, rx3] = OneShot<int>::make(rt.executor());
  { auto gone = std::move(rx3); }
  EXPECT_EQ(tx3.send(7), 7);
}

TEST(Runtime, UnboundedKeepsOrderUntilClosed) {
  Runtime rt(1, 1);
  Unbounded<int> ch(rt.executor());
  // Values sent before any receive are buffered in order; 0 through 999 sum to 499500.
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(ch.send(i), std::nullopt);
  auto sum = run_on(rt, [](Unbounded<int>& c) -> Task<long> {
    long s = 0;
    for (int i = 0; i < 1000; ++i) s += *co_await c.receive();
    co_return s;
  }(ch));
  EXPECT_EQ(sum, 999L * 1000 / 2);
  ch.close();
  // After close, send returns the value unsent.
  EXPECT_EQ(ch.send(1), 1);
}

TEST(Runtime, CancellationStopsATimer) {
  Runtime rt(1, 1);
  asio::cancellation_signal signal;
  std::promise<bool> cancelled;
  rt.spawn(
      [](std::promise<bool>& p) -> Task<void> {
        try {
          co_await sleep_for(60s);
          p.set_value(false);
        } catch (const asio::system_error&) {
          p.set_value(true);
        }
      }(cancelled),
      signal.slot());
  // The pause lets the task reach its sleep. The emit is posted onto the runtime's context so the
  // signal fires on the runtime's side.
  std::this_thread::sleep_for(20ms);
  asio::post(rt.context(), [&] { signal.emit(asio::cancellation_type::all); });
  auto f = cancelled.get_future();
  // The 60 s timer aborts with asio::system_error, and the 5 s wait keeps a failure from hanging
  // the test.
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

}  // namespace
}  // namespace ornel
