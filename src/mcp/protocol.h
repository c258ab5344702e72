// The MCP protocol rules the session enforces: known versions and their negotiation, the
// request `_meta` checks, JSON-RPC error codes and the progress-token type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"

namespace ornel::mcp {

// Oldest first. The last one is the stateless protocol: every request carries its version
// and client capabilities in `_meta`, and the server sends no requests of its own.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kStatelessVersion = "2026-07-28";
inline constexpr std::string_view kNewestSessionVersion = "2025-11-25";

inline constexpr std::string_view kMetaProtocolVersion = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaClientCapabilities =
    "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view kMetaClientInfo = "io.modelcontextprotocol/clientInfo";

// JSON-RPC and MCP error codes.
inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;
inline constexpr std::int64_t kInternalError = -32603;
inline constexpr std::int64_t kUnsupportedProtocolVersion = -32022;

// A JSON-RPC error answer.
struct RpcError {
  std::int64_t code = kInternalError;
  std::string message;
  std::optional<Json> data;

  Json to_json() const;
  static RpcError from_json(const Json& error);
};

RpcError method_not_found(std::string_view method);
RpcError invalid_params(std::string message);

bool is_known_version(std::string_view version);

// Byte-wise order of version texts, as the dates sort.
bool version_before(std::string_view a, std::string_view b);

// The version an `initialize` answer carries for the client's requested version: the
// request's own when it is known and older than the stateless protocol, else the newest
// session version. Never refuses.
std::string negotiate_protocol_version(std::string_view requested);

// -32022 with the requested version (null when none was named) and the five known ones.
RpcError unsupported_version_error(const Json& requested);

// The failing required `_meta` keys of a stateless request, in order (empty when fine).
std::vector<std::string_view> missing_stateless_meta(const Json& meta);
RpcError malformed_meta_error(const std::vector<std::string_view>& failing);

// The version a request names in its `_meta`: none when the key is absent; a JSON value
// that is not a text is reported as such (the caller refuses it).
struct MetaVersion {
  bool present = false;
  std::optional<std::string> text;  // set when present and a text
};
MetaVersion meta_protocol_version(const Json& meta);

// A progress token: a text, or an integer (a JSON number without fraction below 2^53 in
// magnitude, or any integer within the signed 64-bit range).
using ProgressToken = std::variant<std::string, std::int64_t>;
std::optional<ProgressToken> read_progress_token(const Json& value);
Json progress_token_json(const ProgressToken& token);

// A JSON-RPC request id is a text or an integer.
bool is_valid_request_id(const Json& id);

}  // namespace ornel::mcp
