// Addresses from pages and clients (navigation targets, roots): any text is read or
// refused, and a read address gives its origin.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = ornel::parse_url(text)) {
    (void)url->origin();
    (void)url->serialize();
  }
  return 0;
}
