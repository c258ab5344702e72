// Data behind its own lock. A holder that leaves by an exception marks the lock poisoned:
// later lock() calls fail, so callers can answer "lock poisoned" instead of trusting data a
// failed step may have left half-changed. lock_anyway() serves the readers that go on.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string_view>

namespace ornel {

inline constexpr std::string_view kLockPoisoned = "lock poisoned";
inline constexpr std::string_view kPoisonedTask = "poisoned lock: another task failed inside";

struct PoisonedLock {};

template <class T>
class Locked {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : m_owner(other.m_owner), m_lock(std::move(other.m_lock)), m_exceptions(other.m_exceptions) {
      other.m_owner = nullptr;
    }
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (m_owner != nullptr && std::uncaught_exceptions() > m_exceptions) {
        m_owner->m_poisoned.store(true, std::memory_order_relaxed);
      }
    }

    T& operator*() const { return m_owner->m_value; }
    T* operator->() const { return &m_owner->m_value; }

   private:
    friend class Locked;
    explicit Guard(Locked& owner)
        : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}

    Locked* m_owner;
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
  };

  Locked() = default;
  explicit Locked(T value) : m_value(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // The guard, or PoisonedLock when an earlier holder failed while holding it.
  std::expected<Guard, PoisonedLock> lock() {
    Guard guard(*this);
    if (m_poisoned.load(std::memory_order_relaxed)) return std::unexpected(PoisonedLock{});
    return guard;
  }

  // The guard whatever happened before.
  Guard lock_anyway() { return Guard(*this); }

  bool poisoned() const { return m_poisoned.load(std::memory_order_relaxed); }

 private:
  std::mutex m_mutex;
  T m_value{};
  std::atomic<bool> m_poisoned{false};
};

}  // namespace ornel
