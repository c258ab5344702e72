// An owning reference to a COM interface: released once when the holder goes.
#pragma once

#include <utility>

#include "com/com.h"

namespace ornel::com {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adopts a reference the caller already owns.
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.m_p = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr share(T* p) {
    if (p != nullptr) p->AddRef();
    return adopt(p);
  }
  ComPtr(const ComPtr& o) : m_p(o.m_p) {
    if (m_p != nullptr) m_p->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  T* detach() { return std::exchange(m_p, nullptr); }

  // The out-pointer of a call that hands back a reference; the old one is released first.
  T** put() {
    reset();
    return &m_p;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  // QueryInterface for U into a new holder (empty on failure, the code in `result`).
  template <class U>
  ComPtr<U> as(HRESULT* result = nullptr) const {
    ComPtr<U> out;
    const HRESULT h = m_p == nullptr ? E_POINTER : m_p->QueryInterface(&U::iid, out.put_void());
    if (result != nullptr) *result = h;
    return out;
  }

 private:
  T* m_p = nullptr;
};

}  // namespace ornel::com
