/*
 * Checks Locked, which gives guarded access to a value and becomes poisoned when an exception
 * leaves while a guard is held. After that, lock() fails but lock_anyway still reaches the value
 * as last written. Also checks that StateRegistry keeps one shared instance per type.
 */
#include "core/locked.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "core/state_registry.h"

namespace ornel {
namespace {

TEST(Locked, AFailedHolderPoisonsTheLock) {
  Locked<int> value(1);
  ASSERT_TRUE(value.lock().has_value());
  try {
    auto guard = value.lock();
    **guard = 2;
    throw std::runtime_error("step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(value.poisoned());
  EXPECT_FALSE(value.lock().has_value());
  EXPECT_EQ(*value.lock_anyway(), 2);
}

struct A {
  int n = 0;
};
struct B {};

TEST(StateRegistry, OneInstancePerType) {
  StateRegistry reg;
  EXPECT_EQ(reg.find<A>(), nullptr);
  EXPECT_TRUE(reg.manage(std::make_shared<A>(A{7})));
  // A second manage for a type already held returns false and keeps the first instance, so n stays
  // 7.
  EXPECT_FALSE(reg.manage(std::make_shared<A>(A{8})));
  ASSERT_NE(reg.find<A>(), nullptr);
  EXPECT_EQ(reg.find<A>()->n, 7);
  EXPECT_EQ(reg.find<B>(), nullptr);
}

}  // namespace
}  // namespace ornel
