// The PDF thumbnail provider the shell asks for a file's picture: it takes the file as a path
// or a stream, draws the first page (on a render thread of its own when reading the file may
// stall) and hands back a top-down 32-bit BGRA bitmap with alpha.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "com/shell.h"
#include "lib/module.h"
#include "lib/page_render.h"

namespace ornel::shellext {

inline constexpr std::size_t kRenderThreadStack = 2 * 1024 * 1024;
inline constexpr const char* kRenderThreadName = "ornel-pdf-thumb";
// How long the shell's thread waits for a render thread before giving up on it.
inline constexpr std::chrono::milliseconds kRenderTimeLimit{30000};

// The wait of every later GetThumbnail of the process (tests shorten it).
void set_render_time_limit(std::chrono::milliseconds limit);
std::chrono::milliseconds render_time_limit();

// Whether reading the file cannot stall: a regular file on a local disk or in memory. A pipe,
// a device, a network or user-space mount (and anything not known) may keep a read waiting;
// such a file is drawn on a render thread, with the time limit.
bool reads_cannot_stall(const std::string& path);

// A plain cell that one call at a time may use; a second user at the same time is a fault.
template <class T>
class Slot {
 public:
  class Use {
   public:
    explicit Use(Slot& slot) : m_slot(slot) {
      if (slot.m_in_use.exchange(true, std::memory_order_acquire))
        throw InternalFault("slot in use");
    }
    ~Use() { m_slot.m_in_use.store(false, std::memory_order_release); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    T& operator*() { return m_slot.m_value; }
    T* operator->() { return &m_slot.m_value; }

   private:
    Slot& m_slot;
  };

 private:
  T m_value{};
  std::atomic<bool> m_in_use{false};
};

class PdfThumbnailProvider final
    : private ModuleObject,
      public com::ComObject<PdfThumbnailProvider, com::IThumbnailProvider,
                            com::IInitializeWithStream, com::IInitializeWithFile> {
 public:
  com::HRESULT GetThumbnail(com::UINT cx, com::HBITMAP* bitmap, com::WTS_ALPHATYPE* alpha) override;
  com::HRESULT Initialize(com::IStream* stream, com::DWORD mode) override;
  com::HRESULT Initialize(com::LPCWSTR path, com::DWORD mode) override;

 private:
  Slot<std::optional<std::string>> m_path;
  Slot<com::ComPtr<com::IStream>> m_stream;
};

}  // namespace ornel::shellext
