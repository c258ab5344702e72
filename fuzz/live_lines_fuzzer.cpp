// The live channel's bytes as a peer could send them: split into lines by the reader (fed
// in pieces of the sizes the first bytes choose), each line read as a request and as an
// event. The reader gives exactly the lines a plain split gives, and whatever is read,
// written out, reads back as the same line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings.h"
#include "mcp/live_protocol.h"

namespace {

using namespace ornel::mcp;

// Without its "\n", as the readers take it.
std::string_view without_line_end(std::string_view line) {
  if (!line.ends_with('\n')) std::abort();
  line.remove_suffix(1);
  return line;
}

void check_line(std::string_view line) {
  if (auto request = read_live_request(line)) {
    auto written = write_live_request(*request);
    if (written) {
      auto again = read_live_request(without_line_end(*written));
      if (!again) std::abort();
      auto rewritten = write_live_request(*again);
      if (!rewritten || *rewritten != *written) std::abort();
    }
  }
  if (auto event = read_live_event(line)) {
    const std::string written = write_live_event(*event);
    auto again = read_live_event(without_line_end(written));
    if (!again || write_live_event(*again) != written) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte sets the piece size the stream arrives in (1 to 256 bytes).
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // The lines as the format defines them: complete lines only, one "\r" before "\n" removed.
  std::vector<std::string_view> expected;
  for (std::size_t start = 0;;) {
    const std::size_t nl = input.find('\n', start);
    if (nl == std::string_view::npos) break;
    std::string_view line = input.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    expected.push_back(line);
    start = nl + 1;
  }

  LineReader reader;
  std::size_t seen = 0;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    reader.feed(input.substr(at, std::min(piece, input.size() - at)));
    while (auto line = reader.next()) {
      if (seen >= expected.size()) std::abort();
      const std::string_view want = expected[seen++];
      if (*line) {
        if (**line != want || !ornel::is_valid_utf8(want)) std::abort();
        check_line(**line);
      } else if (ornel::is_valid_utf8(want)) {
        std::abort();
      }
    }
  }
  if (seen != expected.size()) std::abort();
  return 0;
}
