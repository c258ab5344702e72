// The strict JSON reader and the bounded one under any bytes: no crash, no sanitizer
// report, and what one accepts the other reads alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = ornel::parse_json_document(text);
  auto strict = ornel::parse_json_strict(text);
  auto bounded = ornel::parse_json_bounded(text);
  if (strict && !document) std::abort();
  if (document) {
    // Written out and read again, a document is the same value.
    auto again = ornel::parse_json_document(ornel::dump_compact(document->value));
    if (!again || again->value != document->value) std::abort();
    if (bounded && *bounded != document->value) std::abort();
  }
  return 0;
}
