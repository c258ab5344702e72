// The MCP console's view of the trace: reads by byte offset, a first read (or a read after
// the trace was rotated or cleared) limited to the last 2 MiB, and the clearing of it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kConsoleWindowBytes = 2 * 1024 * 1024;

struct ConsolePage {
  Json entries = Json::array();  // the records read, in file order
  std::uint64_t next = 0;        // where the next read starts
  bool reset = false;            // the trace was shortened or replaced since `from`
};

// Reads the records of `trace.jsonl` in `folder` from the offset `from` on. A trace that is
// shorter than `from`, or whose byte before `from` is not a line end (replaced meanwhile),
// counts as a new trace: the reply is a reset. Only complete lines are consumed.
ConsolePage read_console(const std::optional<fs::path>& folder, std::uint64_t from);

// {"entries", "next", "reset"} in this order.
OrderedJson console_page_json(const ConsolePage& page);

// Deletes `trace.1.jsonl` and empties `trace.jsonl` (a missing one is fine).
std::expected<void, std::string> clear_console(const std::optional<fs::path>& folder);

}  // namespace ornel::mcp
