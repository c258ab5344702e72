// The trace of every MCP session: one compact JSON object per line in "trace.jsonl" of the
// MCP data folder, shared by every MCP-mode process of the user and read by the console.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace ornel::mcp {

namespace fs = std::filesystem;

inline constexpr std::string_view kTraceFileName = "trace.jsonl";
inline constexpr std::string_view kPreviousTraceFileName = "trace.1.jsonl";
inline constexpr std::uintmax_t kTraceRotateBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kTraceTextChars = 8000;
inline constexpr std::string_view kMaskedSecret = "***";

// The trace file a TraceLog keeps open between records: the size that decides rotation is
// read on the open descriptor; the file is opened again after a rotation, when it was
// removed, or when the folder changed.
class TraceFile {
 public:
  TraceFile() = default;
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Appends one line to "trace.jsonl" of `folder`, rotating first as write_trace says.
  void append(const fs::path& folder, std::string_view line);

 private:
  bool open_in(const fs::path& folder);
  void close_file();

  std::mutex m_mutex;
  int m_fd = -1;
  fs::path m_folder;  // where m_fd was opened
  fs::path m_file;
  fs::path m_previous;
};

struct TraceLog {
  std::string session;             // the process id in decimal
  std::optional<fs::path> folder;  // the MCP data folder; none: nothing is traced
  std::shared_ptr<TraceFile> file = std::make_shared<TraceFile>();  // shared by copies
};

// Appends one record {"ts", "session", "kind", payload members...} after redacting the
// payload. Every failure is ignored: tracing never affects a request.
void write_trace(const TraceLog& trace, std::string_view kind, Json payload);

// Texts over 8000 characters cut with "… [+N caratteri]"; in objects whose "type" is
// "image", a text "data" becomes "<N KB>".
Json redact_for_trace(const Json& value);

// The arguments of a "request" record with every member whose name looks like a password,
// a passcode or PIN, a token, a key or credential, or a secret replaced by "***", at any
// depth. Both walks write values nested deeper than 128 levels as "[…]".
Json mask_secrets(const Json& value);

// Appends the first `count` characters (Unicode scalar values) of `source`.
void prefix_chars(std::string& destination, std::string_view source, std::size_t count);

// Milliseconds since 1970 from the system clock; 0 before 1970.
std::int64_t trace_timestamp_ms();

}  // namespace ornel::mcp
