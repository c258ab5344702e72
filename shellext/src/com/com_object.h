// The COM identity every object of ours shares: one identity pointer (answering IUnknown,
// IInspectable and IAgileObject), one pointer per implemented interface, an atomic reference
// count, and a weak-reference source made on first request.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "com/com.h"

namespace ornel::com {

// Holds the strong count once a weak reference has been asked for, and the weak count; it
// outlives the object while weak references remain.
class WeakRefBlock final : public IWeakReference {
 public:
  WeakRefBlock(IInspectable* object, std::uint32_t strong)
      : m_source(this), m_strong(strong), m_object(object) {}

  HRESULT QueryInterface(const IID* riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Resolve(const IID* riid, IInspectable** object) override;

  IWeakReferenceSource* source() { return &m_source; }
  std::uint32_t add_strong() { return m_strong.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t release_strong() { return m_strong.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  void set_strong(std::uint32_t n) { m_strong.store(n, std::memory_order_relaxed); }

 private:
  // The source shares the object's strong count: holding it keeps the object alive.
  class Source final : public IWeakReferenceSource {
   public:
    explicit Source(WeakRefBlock* block) : m_block(block) {}
    HRESULT QueryInterface(const IID* riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetWeakReference(IWeakReference** weak) override;

   private:
    WeakRefBlock* m_block;
  };

  ~WeakRefBlock() = default;

  Source m_source;
  std::atomic<std::uint32_t> m_strong;
  std::atomic<std::uint32_t> m_weak{1};  // the object's own
  IInspectable* m_object;
};

// Matching of a requested IID against an implemented interface (and its bases).
template <class I>
constexpr bool interface_matches(const IID& riid) {
  return riid == I::iid;
}
template <>
constexpr bool interface_matches<IStream>(const IID& riid) {
  return riid == IStream::iid || riid == ISequentialStream::iid;
}

template <class Derived, class... Interfaces>
class ComObject : public IInspectable, public Interfaces... {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(const IID* riid, void** ppv) override {
    if (riid == nullptr || ppv == nullptr) return E_POINTER;
    const IID& id = *riid;
    if (id == IUnknown::iid || id == IInspectable::iid || id == IAgileObject::iid) {
      *ppv = static_cast<IInspectable*>(this);
      AddRef();
      return S_OK;
    }
    void* found = nullptr;
    (void)((interface_matches<Interfaces>(id) && (found = static_cast<Interfaces*>(this), true)) ||
           ...);
    if (found != nullptr) {
      *ppv = found;
      AddRef();
      return S_OK;
    }
    if (id == IWeakReferenceSource::iid) {
      WeakRefBlock* block = weak_block();
      if (block == nullptr) {
        *ppv = nullptr;
        return E_OUTOFMEMORY;
      }
      *ppv = block->source();
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

  ULONG AddRef() override {
    std::uintptr_t w = m_refs.load(std::memory_order_acquire);
    for (;;) {
      if (w & 1) return as_block(w)->add_strong();
      if (m_refs.compare_exchange_weak(w, w + 2, std::memory_order_acq_rel)) {
        return static_cast<ULONG>((w + 2) >> 1);
      }
    }
  }

  ULONG Release() override {
    std::uintptr_t w = m_refs.load(std::memory_order_acquire);
    for (;;) {
      if (w & 1) {
        const ULONG n = as_block(w)->release_strong();
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
      }
      if (m_refs.compare_exchange_weak(w, w - 2, std::memory_order_acq_rel)) {
        const auto n = static_cast<ULONG>((w - 2) >> 1);
        if (n == 0) delete static_cast<Derived*>(this);
        return n;
      }
    }
  }

  HRESULT GetIids(ULONG* count, IID** iids) override {
    if (count == nullptr || iids == nullptr) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  HRESULT GetRuntimeClassName(HSTRING* name) override {
    if (name == nullptr) return E_POINTER;
    *name = nullptr;
    return S_OK;
  }
  HRESULT GetTrustLevel(TrustLevel* level) override {
    if (level == nullptr) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

  IInspectable* identity() { return this; }

 protected:
  ComObject() = default;
  ~ComObject() {
    const std::uintptr_t w = m_refs.load(std::memory_order_acquire);
    if (w & 1) as_block(w)->Release();
  }

 private:
  static WeakRefBlock* as_block(std::uintptr_t w) {
    return reinterpret_cast<WeakRefBlock*>(w & ~std::uintptr_t{1});
  }

  WeakRefBlock* weak_block() {
    std::uintptr_t w = m_refs.load(std::memory_order_acquire);
    if (w & 1) return as_block(w);
    auto* block = new (std::nothrow) WeakRefBlock(identity(), static_cast<std::uint32_t>(w >> 1));
    if (block == nullptr) return nullptr;
    for (;;) {
      if (m_refs.compare_exchange_weak(w, reinterpret_cast<std::uintptr_t>(block) | 1,
                                       std::memory_order_acq_rel)) {
        return block;
      }
      if (w & 1) {  // another thread published its block first
        block->Release();
        return as_block(w);
      }
      block->set_strong(static_cast<std::uint32_t>(w >> 1));
    }
  }

  // The strong count times two (even), or the weak-reference block's address plus one.
  std::atomic<std::uintptr_t> m_refs{2};
};

}  // namespace ornel::com
