// Large byte buffers whose memory is made present in one step. Fresh memory is otherwise
// faulted in one page at a time by the first write into it; for buffers of tens of
// mebibytes, where faults are dear (virtual machines), that costs several times the copy
// that fills the buffer. Header-only: the web-process extension uses it too.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace ornel {

// Asks the system to back the whole pages of [data, data + size) for writing now. Only
// worth it for large buffers; where the system cannot, the pages come on first write.
inline void populate_for_writing(void* data, std::size_t size) {
  constexpr std::size_t kWorthIt = std::size_t{1} << 20;
  if (data == nullptr || size < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end > begin) {
    // Huge pages where the system offers them: a few hundred times fewer pages to set up.
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
}

// A container of `size` zero bytes (std::vector<std::uint8_t>, std::string) with its memory
// present.
template <class Bytes>
Bytes populated_buffer(std::size_t size) {
  Bytes bytes;
  bytes.reserve(size);
  populate_for_writing(bytes.data(), size);
  bytes.resize(size);
  return bytes;
}

}  // namespace ornel
