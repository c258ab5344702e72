// Page-range texts from an assistant ("1-3, 5, 8-"): any text is read or refused with a
// message, and the ranges read are well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mcp/exec/arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ranges = ornel::mcp::parse_page_ranges(text);
  if (!ranges) {
    if (ranges.error().empty()) std::abort();
    return 0;
  }
  for (const ornel::mcp::PageRange& range : *ranges) {
    if (range.first == 0 || (range.last && *range.last == 0)) std::abort();
  }
  (void)ornel::mcp::page_ranges_json(*ranges);
  return 0;
}
