// The live channel's wire format, shared by both ends: the socket name, the line framing,
// the request the MCP-mode process sends and the events the desktop program answers with.
// Each message is one compact JSON value followed by "\n".
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/redirect_error.hpp>
#include <asio/buffer.hpp>
#include <asio/write.hpp>

#include "core/json.h"
#include "host/runtime.h"
#include "mcp/editor_contract.h"
#include "mcp/live_client.h"
#include "mcp/progress.h"

namespace ornel::mcp {

inline constexpr std::string_view kLivePipePrefix = "ornel-desktop-mcp-";
inline constexpr std::size_t kLiveReadBuffer = 8192;
inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

// "ornel-desktop-mcp-" and the user name (USERNAME when set and valid, else USER) with
// everything but ASCII letters, digits, "-" and "_" left out.
std::string live_pipe_name();
std::string live_pipe_name_for(const char* username, const char* user);

// Splits a byte stream into lines: "\n" ends a line, one "\r" before it is removed, and the
// line must be UTF-8. No upper bound on a line's length.
class LineReader {
 public:
  void feed(std::string_view bytes);
  // The next complete line, an error for a line that is not UTF-8, or none until more bytes
  // arrive.
  std::optional<std::expected<std::string, std::string>> next();

 private:
  std::string m_buffer;
  std::size_t m_start = 0;  // first byte not yet handed out
  std::size_t m_scan = 0;   // bytes before this hold no line end
};

// One line from the stream: the text, none at the end of input (a partial last line is
// dropped), or the read error's text.
template <class Stream>
Task<std::expected<std::optional<std::string>, std::string>> read_line(Stream& stream,
                                                                      LineReader& reader) {
  std::array<char, kLiveReadBuffer> buffer;
  for (;;) {
    if (auto line = reader.next()) {
      if (!*line) co_return std::unexpected(std::move(line->error()));
      co_return std::optional<std::string>(std::move(**line));
    }
    asio::error_code ec;
    const std::size_t n = co_await stream.async_read_some(
        asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0) reader.feed(std::string_view(buffer.data(), n));
    if (ec == asio::error::eof) co_return std::optional<std::string>();
    if (ec) co_return std::unexpected(ec.message());
  }
}

// Writes every byte of the line; a write error or a write of zero bytes is a failure.
template <class Stream>
Task<std::expected<void, std::string>> write_line(Stream& stream, const std::string& line) {
  asio::error_code ec;
  const std::size_t n = co_await asio::async_write(stream, asio::buffer(line),
                                                   asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::unexpected(ec.message());
  if (n != line.size()) co_return std::unexpected(std::string("write accepted zero bytes"));
  co_return std::expected<void, std::string>();
}

// ---- requests ----

// The request as one line with its "\n"; fails with kInvalidPathText for a path that is not
// valid Unicode.
std::expected<std::string, std::string> write_live_request(const LiveRequest& request);
// One line (without its end) as a request; the error is the reader's description.
std::expected<LiveRequest, std::string> read_live_request(std::string_view line);

// ---- events ----

struct LiveDone {
  Json result;
  OutputFiles outputs;
};

using LiveEvent = std::variant<ProgressReport, LiveDone, EditorError>;

// The event as one line with its "\n"; outputs travel as padded standard Base64.
std::string write_live_event(const LiveEvent& event);
// One line as an event; outputs are decoded (an invalid Base64 text fails with the
// decoder's text, marked by `bad_output`).
struct LiveEventError {
  std::string text;
  bool bad_output = false;
};
std::expected<LiveEvent, LiveEventError> read_live_event(std::string_view line);

// ---- the current document ----

Json current_doc_json(const CurrentDoc& doc);

}  // namespace ornel::mcp
