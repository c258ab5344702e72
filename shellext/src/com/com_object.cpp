/*
 * Implements the weak-reference block that ComObject creates on first request, and the source that
 * hands it out. The block counts its own weak references and deletes itself when the last one
 * goes. Resolve gives back a strong reference only while the object's strong count is above zero.
 * The source sends identity and release calls to the object, so holding the source keeps the
 * object alive.
 */
#include "com/com_object.h"

namespace ornel::com {

HRESULT WeakRefBlock::QueryInterface(const IID* riid, void** ppv) {
  if (riid == nullptr || ppv == nullptr) return E_POINTER;
  if (*riid == IUnknown::iid || *riid == IWeakReference::iid || *riid == IAgileObject::iid) {
    *ppv = static_cast<IWeakReference*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG WeakRefBlock::AddRef() { return m_weak.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG WeakRefBlock::Release() {
  const ULONG n = m_weak.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) delete this;
  return n;
}

HRESULT WeakRefBlock::Resolve(const IID* riid, IInspectable** object) {
  if (riid == nullptr || object == nullptr) return E_POINTER;
  *object = nullptr;
  // A strong reference may be taken only while one still exists.
  std::uint32_t n = m_strong.load(std::memory_order_acquire);
  do {
    // A strong count of zero means the object is gone or being deleted, so this returns S_OK with
    // a null object instead of reviving it.
    if (n == 0) return S_OK;
  } while (!m_strong.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
  const HRESULT h = m_object->QueryInterface(riid, reinterpret_cast<void**>(object));
  // This drops the reference that the compare-exchange added. On success QueryInterface has
  // already added its own reference, so the caller holds exactly one.
  m_object->Release();
  return h;
}

HRESULT WeakRefBlock::Source::QueryInterface(const IID* riid, void** ppv) {
  return m_block->m_object->QueryInterface(riid, ppv);
}

ULONG WeakRefBlock::Source::AddRef() { return m_block->add_strong(); }

ULONG WeakRefBlock::Source::Release() { return m_block->m_object->Release(); }

HRESULT WeakRefBlock::Source::GetWeakReference(IWeakReference** weak) {
  if (weak == nullptr) return E_POINTER;
  m_block->AddRef();
  *weak = m_block;
  return S_OK;
}

}  // namespace ornel::com
