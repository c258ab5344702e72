// Module-wide state of the shell extension: the two class identifiers, the count of live
// objects and server locks that decides when the library may be unloaded, and the guard that
// keeps an internal fault from reaching the shell.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "com/com.h"
#include "lib/thumb_log.h"

#define ORNEL_SHELLEXT_EXPORT __attribute__((visibility("default")))

namespace ornel::shellext {

inline constexpr com::CLSID kMenuCommandClsid = {
    0x5F3B7A92, 0x6C14, 0x4D8E, {0xB2, 0xA7, 0x0D, 0x9E, 0x4C, 0x1F, 0x8A, 0x53}};
inline constexpr com::CLSID kThumbnailProviderClsid = {
    0xC4E8F2A1, 0x7B3D, 0x4E56, {0x9F, 0x01, 0x2A, 0x8B, 0x6C, 0x4D, 0x5E, 0x6F}};

// Live objects of the library plus outstanding server locks.
std::uint32_t object_count();
void object_count_increment();
void object_count_decrement();

// Server locks taken with LockServer(TRUE) and not yet given back.
std::uint32_t server_locks();
void lock_server();
// Gives back one lock; a release without a lock is ignored (false).
bool unlock_server();

// Render threads still running, including those whose caller stopped waiting: the library's
// code must stay mapped until they end.
std::uint32_t live_render_threads();
void render_thread_started();
void render_thread_ended();

// Base of every object of the library: counted from just before it is built until it is
// destroyed. Listed first among the bases, so that it is the last part to go.
class ModuleObject {
 public:
  ModuleObject() { object_count_increment(); }
  ~ModuleObject() { object_count_decrement(); }
  ModuleObject(const ModuleObject&) = delete;
  ModuleObject& operator=(const ModuleObject&) = delete;
};

// Thrown where the library meets a state it cannot be in (a slot used by two calls at once).
class InternalFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Runs `body`; an exception leaving it is written as `panic_line` (when not empty) and
// answered with `fault`.
template <class F>
com::HRESULT guarded(std::string_view panic_line, com::HRESULT fault, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    if (!panic_line.empty()) thumb_log(panic_line);
    return fault;
  }
}

}  // namespace ornel::shellext

extern "C" {
ORNEL_SHELLEXT_EXPORT ornel::com::HRESULT DllGetClassObject(const ornel::com::CLSID* rclsid,
                                                            const ornel::com::IID* riid,
                                                            void** ppv);
ORNEL_SHELLEXT_EXPORT ornel::com::HRESULT DllCanUnloadNow();
}
