// The library's exports and its two class factories.
#include <atomic>

#include "com/com_object.h"
#include "com/text.h"
#include "ctxmenu/menu_command.h"
#include "lib/module.h"
#include "lib/thumbnail_provider.h"

namespace ornel::shellext {
namespace {

using namespace ornel::com;

// Shared by every thread of the process; `DllCanUnloadNow` reads the object and thread counts
// together.
std::atomic<std::uint32_t> g_object_count{0};
std::atomic<std::uint32_t> g_server_locks{0};
std::atomic<std::uint32_t> g_render_threads{0};

enum class FactoryLog { None, CreatedInstance };

// Each factory is itself a ModuleObject, so a factory the shell still holds keeps the library from
// unloading.
template <class Product, FactoryLog kLog>
class ClassFactory final : private ModuleObject,
                           public ComObject<ClassFactory<Product, kLog>, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, const IID* riid, void** ppv) override {
    // `*ppv` is cleared before the other checks, so every failure leaves the caller's pointer
    // null.
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == nullptr) return E_INVALIDARG;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // An exception here, for example from `new`, becomes E_UNEXPECTED without a log line, because
    // the panic line is empty.
    return guarded("", E_UNEXPECTED, [&] {
      auto object = ComPtr<Product>::adopt(new Product());
      if constexpr (kLog == FactoryLog::CreatedInstance)
        thumb_log("CreateInstance riid=" + guid_text(*riid));
      // The factory answers with whatever QueryInterface returns, so an interface the product
      // lacks comes back as that call's own failure.
      return object->QueryInterface(riid, ppv);
    });
  }

  // Answers S_OK in both directions; an unlock without a matching lock is dropped silently by
  // `unlock_server`.
  HRESULT LockServer(BOOL lock) override {
    if (lock != 0) {
      lock_server();
    } else {
      unlock_server();
    }
    return S_OK;
  }
};

using ThumbnailProviderFactory = ClassFactory<PdfThumbnailProvider, FactoryLog::CreatedInstance>;
using MenuCommandFactory = ClassFactory<DesktopMenuCommand, FactoryLog::None>;

template <class Factory>
HRESULT hand_out_factory(const IID* riid, void** ppv) {
  auto factory = ComPtr<Factory>::adopt(new Factory());
  return factory->QueryInterface(riid, ppv);
}

}  // namespace

std::uint32_t object_count() { return g_object_count.load(std::memory_order_acquire); }
void object_count_increment() { g_object_count.fetch_add(1, std::memory_order_acq_rel); }
void object_count_decrement() { g_object_count.fetch_sub(1, std::memory_order_acq_rel); }

std::uint32_t server_locks() { return g_server_locks.load(std::memory_order_acquire); }

// Each lock also counts as a live object, so `DllCanUnloadNow` refuses to unload while any lock is
// held.
void lock_server() {
  g_server_locks.fetch_add(1, std::memory_order_acq_rel);
  object_count_increment();
}

bool unlock_server() {
  // An unbalanced unlock would otherwise eat into the count of live objects and let the
  // shell unload the library under them.
  std::uint32_t n = g_server_locks.load(std::memory_order_acquire);
  // On a failed exchange, `n` is reloaded with the current value; with one lock and two racing
  // unlocks, one succeeds and the other sees 0 and returns false.
  do {
    if (n == 0) return false;
  } while (!g_server_locks.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel));
  object_count_decrement();
  return true;
}

std::uint32_t live_render_threads() { return g_render_threads.load(std::memory_order_acquire); }
void render_thread_started() { g_render_threads.fetch_add(1, std::memory_order_acq_rel); }
void render_thread_ended() { g_render_threads.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace ornel::shellext

using namespace ornel::com;
using namespace ornel::shellext;

extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (rclsid == nullptr || riid == nullptr) return E_INVALIDARG;
  // A thrown exception is logged as the PANIC line and answered with E_UNEXPECTED.
  return guarded("DllGetClassObject PANIC", E_UNEXPECTED, [&] {
    if (*rclsid == kMenuCommandClsid) {
      thumb_log("DllGetClassObject menu contestuale");
      return hand_out_factory<MenuCommandFactory>(riid, ppv);
    }
    if (*rclsid == kThumbnailProviderClsid) {
      thumb_log("DllGetClassObject anteprime");
      return hand_out_factory<ThumbnailProviderFactory>(riid, ppv);
    }
    thumb_log("DllGetClassObject unknown clsid=" + guid_text(*rclsid));
    return CLASS_E_CLASSNOTAVAILABLE;
  });
}

// S_OK only when there are no objects, no server locks (they are counted as objects) and no render
// threads still running, including any whose caller has stopped waiting.
extern "C" HRESULT DllCanUnloadNow() {
  return object_count() == 0 && live_render_threads() == 0 ? S_OK : S_FALSE;
}
